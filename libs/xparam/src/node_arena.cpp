#include "node_arena.h"

#include <cstdlib>
#include <new>

namespace xparam {
namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kMaxBlockBytes = size_t(256) << 10;

size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

void* NodeArena::Allocate(size_t size) {
  size = RoundUp(size);
  if (size > kMaxObject) throw std::bad_alloc();
  if (static_cast<size_t>(limit_ - next_) < size) {
    // Blocks double up to a cap: small documents stay small.
    void* raw = std::malloc(blockBytes_);
    if (!raw) throw std::bad_alloc();
    Block* b = static_cast<Block*>(raw);
    b->next = blocks_;
    blocks_ = b;
    next_ = static_cast<char*>(raw) + RoundUp(sizeof(Block));
    limit_ = static_cast<char*>(raw) + blockBytes_;
    if (blockBytes_ < kMaxBlockBytes) blockBytes_ *= 2;
  }
  void* p = next_;
  next_ += size;
  ++unsealed_;
  return p;
}

void NodeArena::Seal() {
  refs_.fetch_add(unsealed_, std::memory_order_relaxed);
  unsealed_ = 0;
}

void NodeArena::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

NodeArena::~NodeArena() {
  while (blocks_) {
    Block* b = blocks_;
    blocks_ = b->next;
    std::free(b);
  }
}

}  // namespace xparam
