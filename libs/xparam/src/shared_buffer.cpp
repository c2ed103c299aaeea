/*
 * Builds and frees counted texts whose units, closed by a NUL, sit right behind the object in one
 * block. The arena pointer stored at creation decides how the last reference frees it. ReserveIn
 * leaves the units unwritten, so Commit must follow before the text is read.
 */
#include "shared_buffer.h"

#include <new>

#include "node_arena.h"

namespace xparam {
namespace {

// The extra unit is the NUL: with 2-byte units, a text of 3 takes 8 bytes past the object.
size_t TextBytes(size_t size) { return sizeof(SharedText) + (size + 1) * sizeof(XChar); }

}  // namespace

SharedText* SharedText::New(const XChar* text, size_t size) {
  static_assert(sizeof(SharedText) % alignof(XChar) == 0, "units follow the object");
  SharedText* t = new (::operator new(TextBytes(size))) SharedText(size, nullptr);
  std::char_traits<XChar>::copy(t->units(), text, size);
  t->units()[size] = XChar();
  return t;
}

SharedText* SharedText::NewIn(NodeArena* arena, const XChar* text, size_t size) {
  static_assert(alignof(SharedText) <= NodeArena::kAlignment, "texts fit the arena's alignment");
  // The bare size is tested first: a huge one could wrap in TextBytes and seem to fit.
  if (size > NodeArena::kMaxObject || TextBytes(size) > NodeArena::kMaxObject) return New(text, size);
  SharedText* t = new (arena->Allocate(TextBytes(size))) SharedText(size, arena);
  std::char_traits<XChar>::copy(t->units(), text, size);
  t->units()[size] = XChar();
  return t;
}

SharedText* SharedText::ReserveIn(NodeArena* arena, size_t capacity) {
  if (capacity > NodeArena::kMaxObject || TextBytes(capacity) > NodeArena::kMaxObject) return nullptr;
  return new (arena->Allocate(TextBytes(capacity))) SharedText(capacity, arena);
}

void SharedText::Commit(size_t capacity, size_t size) {
  size_ = size;
  units()[size] = XChar();
  // Only for texts from ReserveIn: arena_ is used without a null test.
  if (size < capacity) arena_->Shrink(this, TextBytes(capacity), TextBytes(size));
}

void SharedText::ReleaseInto(NodeArena* arena, std::ptrdiff_t* dead) {
  if (arena_ != arena) {
    Release();
    return;
  }
  // The only reference (nobody else can add one): no atomic step needed.
  if (refs_.load(std::memory_order_acquire) != 1 && refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The count in *dead stands in for the arena->Release() that Free would make.
  this->~SharedText();
  ++*dead;
}

void XPARAM_CALL SharedText::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) Free();
}

void SharedText::Settle(long delta) {
  // fetch_add answers the old count, so delta is added again: 5 with -5 gives 0 and frees.
  if (refs_.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) Free();
}

void SharedText::Free() {
  // Read before the destructor ends the object's life.
  NodeArena* arena = arena_;
  this->~SharedText();
  if (arena) {
    arena->Release();
  } else {
    ::operator delete(static_cast<void*>(this));
  }
}

TextRef MakeText(const XChar* text, size_t size) { return TextRef(SharedText::New(text, size)); }

TextRef MakeTextIn(NodeArena* arena, const XChar* text, size_t size) {
  return TextRef(SharedText::NewIn(arena, text, size));
}

BytesRef MakeBytes(std::vector<unsigned char> bytes) { return BytesRef(new SharedBytes(std::move(bytes))); }

}  // namespace xparam
