#include "scratch_text.h"

#include <mutex>
#include <vector>

namespace xparam {
namespace {

// The spare buffers. Formatting runs outside the lock; only taking and
// giving back a buffer is under it.
class SparePool {
 public:
  // Room for every spare up front: giving a buffer back never allocates.
  SparePool() { spares_.reserve(ScratchText::kKeptBuffers); }
  SparePool(const SparePool&) = delete;
  SparePool& operator=(const SparePool&) = delete;

  std::unique_ptr<XString> Take() {
    std::unique_ptr<XString> text;
    std::lock_guard<std::mutex> hold(lock_);
    if (!spares_.empty()) {
      text = std::move(spares_.back());
      spares_.pop_back();
    }
    return text;
  }

  void Give(std::unique_ptr<XString> text) {
    if (!text || text->capacity() > ScratchText::kKeptCapacity) return;
    text->clear();
    std::lock_guard<std::mutex> hold(lock_);
    if (spares_.size() < ScratchText::kKeptBuffers) spares_.push_back(std::move(text));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<XString>> spares_;
};

SparePool& Pool() {
  static SparePool pool;
  return pool;
}

}  // namespace

ScratchText::ScratchText() : text_(Pool().Take()) {
  if (!text_) text_.reset(new XString);
}

ScratchText::~ScratchText() { Pool().Give(std::move(text_)); }

}  // namespace xparam
