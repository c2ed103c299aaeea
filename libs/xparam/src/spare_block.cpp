#include "spare_block.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace xparam {
namespace {

// The kept block; threads take it and give it back by exchange.
std::atomic<void*> g_spare{nullptr};

// The bytes follow the header at an offset that keeps them aligned for
// any use.
constexpr size_t kDataOffset = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

}  // namespace

SpareBlock::~SpareBlock() {
  if (block_) Give(block_);
}

unsigned char* SpareBlock::Reserve(size_t size) {
  if (block_ && block_->capacity >= size) return data();
  if (block_) Free(block_);
  block_ = nullptr;
  Header* spare = static_cast<Header*>(g_spare.exchange(nullptr, std::memory_order_acquire));
  if (spare && spare->capacity >= size) {
    block_ = spare;
    return data();
  }
  if (spare) Give(spare);  // too small for this read; perhaps not for the next
  if (size > static_cast<size_t>(-1) - kDataOffset) throw std::bad_alloc();
  block_ = static_cast<Header*>(::operator new(kDataOffset + size));
  block_->capacity = size;
  return data();
}

unsigned char* SpareBlock::data() const {
  return block_ ? reinterpret_cast<unsigned char*>(block_) + kDataOffset : nullptr;
}

void SpareBlock::Give(Header* block) {
  if (block->capacity > kMaxKept) {
    Free(block);
    return;
  }
  // Of the block given back and the one kept, the larger stays.
  Header* old = static_cast<Header*>(g_spare.exchange(block, std::memory_order_acq_rel));
  if (!old) return;
  if (old->capacity <= block->capacity) {
    Free(old);
    return;
  }
  // The older one was larger: put it back, unless another thread filled
  // the slot meanwhile.
  void* expected = block;
  if (g_spare.compare_exchange_strong(expected, old, std::memory_order_acq_rel)) {
    Free(block);
  } else {
    Free(old);
  }
}

void SpareBlock::Free(Header* block) { ::operator delete(static_cast<void*>(block)); }

}  // namespace xparam
