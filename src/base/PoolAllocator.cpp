#include "base/PoolAllocator.h"

namespace oxcore {
namespace {

class Hold {
 public:
  explicit Hold(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~Hold() { LeaveCriticalSection(lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

}  // namespace

void* BlockPool::Take() {
  {
    Hold hold(&lock_);
    if (free_) {
      FreeBlock* block = free_;
      free_ = block->next;
      return block;
    }
    if (static_cast<std::size_t>(limit_ - next_) >= blockBytes_) {
      void* block = next_;
      next_ += blockBytes_;
      return block;
    }
  }
  // A new chunk, allocated outside the lock; what is left of the old one is
  // given to the free list first.
  char* chunk = static_cast<char*>(::operator new(kChunkBytes));
  Hold hold(&lock_);
  while (static_cast<std::size_t>(limit_ - next_) >= blockBytes_) {
    FreeBlock* rest = reinterpret_cast<FreeBlock*>(next_);
    rest->next = free_;
    free_ = rest;
    next_ += blockBytes_;
  }
  next_ = chunk + blockBytes_;
  limit_ = chunk + kChunkBytes;
  return chunk;
}

void BlockPool::Give(void* block) {
  if (!block) return;
  Hold hold(&lock_);
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = free_;
  free_ = freed;
}

}  // namespace oxcore
