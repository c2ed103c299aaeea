// Container nodes from pools of fixed-size blocks, for containers built in
// bulk: the registry's tables get thousands of nodes at every start-up, and
// a heap allocation can cost some 100 ns (measured under Wine, where it was
// half the time of building the tables from "runtime.xml").
//
// PoolAllocator<T> hands out single objects from the BlockPool of T's size
// (one per size, for the process) and anything larger from the heap. It is
// stateless, so containers using it swap, move and compare as with
// std::allocator.
//
// Limits: a pool never gives memory back to the heap. Blocks freed go to
// the pool's free list and are used again, so a pool holds as many blocks as
// were ever alive at once (a table of 10,000 classes: about 1.2 MB), in
// chunks of 64 KB, for the life of the process.
//
// Locking: one critical section per pool, held only to pop or push a free
// block or to cut one from the current chunk; nothing else runs under it. Not
// an SRW lock: under Wine its release wakes through the address-wait table
// every time, waiters or not (about 5% of building the class tables at
// start-up).
#ifndef OXCORE_BASE_POOLALLOCATOR_H
#define OXCORE_BASE_POOLALLOCATOR_H

#include <windows.h>

#include <cstddef>
#include <new>

namespace oxcore {

// Blocks of one size. Trivially destructible on purpose: containers that
// outlive it (statics destroyed later at exit) still free into it safely.
// Its critical section is therefore never deleted; made without debug
// information, it holds nothing that would need it.
class BlockPool {
 public:
  explicit BlockPool(std::size_t blockBytes) : blockBytes_(blockBytes) {
    InitializeCriticalSectionEx(&lock_, 0, CRITICAL_SECTION_NO_DEBUG_INFO);
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Throws std::bad_alloc when the heap is out of memory.
  void* Take();
  void Give(void* block);

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kChunkBytes = std::size_t(64) << 10;

  CRITICAL_SECTION lock_;
  FreeBlock* free_ = nullptr;
  char* next_ = nullptr;  // the uncut rest of the newest chunk
  char* limit_ = nullptr;
  std::size_t blockBytes_;
};

template <class T>
class PoolAllocator {
 public:
  using value_type = T;

  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(Pool().Take());
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1) {
      Pool().Give(p);
    } else {
      ::operator delete(p);
    }
  }

  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const PoolAllocator<U>&) const noexcept {
    return false;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static_assert(alignof(T) <= kAlign, "over-aligned types come from the heap's alignment only");
  static constexpr std::size_t kBlockBytes = (sizeof(T) + kAlign - 1) / kAlign * kAlign;

  static BlockPool& Pool() {
    static BlockPool pool(kBlockBytes);
    return pool;
  }
};

}  // namespace oxcore

#endif  // OXCORE_BASE_POOLALLOCATOR_H
