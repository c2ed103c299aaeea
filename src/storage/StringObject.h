// StringObject: a counted handle on the shared block of the platform's
// COM-support string wrapper (_bstr_t of the MinGW-w64 comutil.h), laid out
// and released exactly as that class does, so blocks made by components with
// _bstr_t can be held here and theirs can hold ours.
//
// The wrapper is one pointer to the block; the block holds the wide text
// (BSTR), the narrow text (char array made on demand, may be null) and a
// 32-bit reference count changed with interlocked operations. The last
// release frees the wide text with SysFreeString, the narrow text with
// delete[] and the block with delete.
#ifndef OXCORE_STORAGE_STRINGOBJECT_H
#define OXCORE_STORAGE_STRINGOBJECT_H

#include <windows.h>
#include <oleauto.h>

#include <cstddef>

namespace oxcore {

struct SharedStringBlock {
  BSTR wide;
  char* narrow;
  ULONG refs;
};

static_assert(sizeof(ULONG) == 4, "the wrapper counts in 32 bits");
static_assert(offsetof(SharedStringBlock, narrow) == sizeof(void*), "wrapper block layout");
static_assert(offsetof(SharedStringBlock, refs) == 2 * sizeof(void*), "wrapper block layout");

class StringObject {
 public:
  StringObject() = default;
  // A copy of the wrapper object at `object` (one more count on its block).
  static StringObject CopyOf(const void* object) {
    StringObject copy;
    copy.block_ = *static_cast<SharedStringBlock* const*>(object);
    copy.AddRef();
    return copy;
  }
  StringObject(const StringObject& other) : block_(other.block_) { AddRef(); }
  StringObject(StringObject&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  StringObject& operator=(StringObject other) noexcept {
    SharedStringBlock* t = block_;
    block_ = other.block_;
    other.block_ = t;
    return *this;
  }
  ~StringObject() { Release(); }

  SharedStringBlock* Block() const { return block_; }

 private:
  void AddRef() {
    if (block_) InterlockedIncrement(reinterpret_cast<LONG*>(&block_->refs));
  }
  void Release() {
    SharedStringBlock* block = block_;
    block_ = nullptr;
    if (block && InterlockedDecrement(reinterpret_cast<LONG*>(&block->refs)) == 0) {
      if (block->wide) SysFreeString(block->wide);
      delete[] block->narrow;
      delete block;
    }
  }

  // Sole member: the object has the wrapper's size and layout.
  SharedStringBlock* block_ = nullptr;
};

static_assert(sizeof(StringObject) == sizeof(void*), "a string object is one pointer, like the wrapper");

}  // namespace oxcore

#endif  // OXCORE_STORAGE_STRINGOBJECT_H
