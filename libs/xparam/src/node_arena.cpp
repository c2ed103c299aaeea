#include "node_arena.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace xparam {
namespace {

// Full-size blocks of dead arenas, kept for the next parse: fresh memory
// costs a page fault per page on first touch, which is a large share of a
// parse where faults are slow. Bounded, so a process that parsed one huge
// document does not keep its memory.
class SpareBlocks {
 public:
  static constexpr size_t kKept = 64;  // 4 MB of 64 KB blocks

  SpareBlocks() = default;
  SpareBlocks(const SpareBlocks&) = delete;
  SpareBlocks& operator=(const SpareBlocks&) = delete;

  void* Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ ? blocks_[--count_] : nullptr;
  }
  // False when full: the caller frees the block.
  bool Give(void* block) {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == kKept) return false;
    blocks_[count_++] = block;
    return true;
  }

 private:
  std::mutex lock_;
  void* blocks_[kKept] = {};
  size_t count_ = 0;
};

SpareBlocks& Spares() {
  static SpareBlocks spares;
  return spares;
}

}  // namespace

void* NodeArena::AllocateSlow(size_t size) {
  if (size > kMaxObject) throw std::bad_alloc();
  if (static_cast<size_t>(limit_ - next_) < size) {
    // Blocks double up to full size: small documents stay small.
    void* raw = blockBytes_ == kBlockBytes ? Spares().Take() : nullptr;
    if (!raw) raw = std::malloc(blockBytes_);
    if (!raw) throw std::bad_alloc();
    Block* b = static_cast<Block*>(raw);
    b->next = blocks_;
    b->bytes = blockBytes_;
    blocks_ = b;
    next_ = static_cast<char*>(raw) + RoundUp(sizeof(Block));
    limit_ = static_cast<char*>(raw) + blockBytes_;
    if (blockBytes_ < kBlockBytes) blockBytes_ *= 2;
  }
  void* p = next_;
  next_ += size;
  ++allocated_;
  return p;
}

void NodeArena::Shrink(void* object, size_t size, size_t smaller) {
  char* at = static_cast<char*>(object);
  if (at + RoundUp(size) == next_) next_ = at + RoundUp(smaller);
}

void NodeArena::Seal() {
  // Live objects plus the builder's reference replace the bias: never zero.
  refs_.fetch_add(allocated_ + 1 - kBias, std::memory_order_acq_rel);
}

void NodeArena::Release(std::ptrdiff_t count) {
  if (refs_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

NodeArena::~NodeArena() {
  while (blocks_) {
    Block* b = blocks_;
    blocks_ = b->next;
    if (b->bytes != kBlockBytes || !Spares().Give(b)) std::free(b);
  }
}

}  // namespace xparam
