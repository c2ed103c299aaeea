// Immutable, reference-counted text and byte buffers. Node names, string
// values and blobs live in them, so a Clone shares them instead of copying and
// a Holder can keep returned data alive after the node changes or dies.
#ifndef XPARAM_SRC_SHARED_BUFFER_H
#define XPARAM_SRC_SHARED_BUFFER_H

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "xparam/xparam.h"
#include "xstring.h"

namespace xparam {

class NodeArena;

template <typename Data>
class SharedBuffer final : public HolderData {
 public:
  // Starts with one reference for the creator.
  explicit SharedBuffer(Data data) : data_(std::move(data)) {}
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void XPARAM_CALL Release() override {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  const Data& data() const { return data_; }

 private:
  ~SharedBuffer() = default;
  std::atomic<long> refs_{1};
  const Data data_;
};

using SharedBytes = SharedBuffer<std::vector<unsigned char>>;

// The units of a shared text. They are followed by a NUL, so c_str() holds.
class TextView : public std::basic_string_view<XChar> {
 public:
  using std::basic_string_view<XChar>::basic_string_view;
  const XChar* c_str() const { return data(); }
};

// Text in one allocation: counter, length and units together (names and
// string values are many and mostly short).
class SharedText final : public HolderData {
 public:
  // A copy of the units with one reference for the creator.
  static SharedText* New(const XChar* text, size_t size);
  // The same in a parser's arena when it fits there (see node_arena.h).
  static SharedText* NewIn(NodeArena* arena, const XChar* text, size_t size);
  // Room in the arena for a text of up to `capacity` units that the parser
  // decodes in place (null when it does not fit there): fill units(), then
  // Commit. One reference for the creator.
  static SharedText* ReserveIn(NodeArena* arena, size_t capacity);
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void XPARAM_CALL Release() override;
  // Adds delta references at once (negative: drops them); frees the text
  // when none remain. For the parser's name table.
  void Settle(long delta);
  // Drops one reference. The last one of a text in `arena` is not given
  // back to the arena but counted in *dead for the caller to release with
  // others (a tree's nodes die together); other texts are released.
  void ReleaseInto(NodeArena* arena, std::ptrdiff_t* dead);
  TextView data() const { return TextView(units(), size_); }

  // For ReserveIn: the units to fill, and their count once filled (at most
  // the capacity; room past it goes back to the arena).
  XChar* units() { return reinterpret_cast<XChar*>(this + 1); }
  void Commit(size_t capacity, size_t size);

 private:
  SharedText(size_t size, NodeArena* arena) : size_(size), arena_(arena) {}
  ~SharedText() = default;
  void Free();
  // The units live right behind the object.
  const XChar* units() const { return reinterpret_cast<const XChar*>(this + 1); }

  std::atomic<long> refs_{1};
  size_t size_;
  NodeArena* arena_;  // null: from the heap
};

// A counted reference to a shared buffer (or none).
template <typename Buffer>
class BufferRef {
 public:
  BufferRef() = default;
  // Takes over a reference the caller owns.
  explicit BufferRef(Buffer* b) : b_(b) {}
  BufferRef(const BufferRef& o) : b_(o.b_) {
    if (b_) b_->AddRef();
  }
  BufferRef(BufferRef&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  ~BufferRef() {
    if (b_) b_->Release();
  }
  BufferRef& operator=(BufferRef o) noexcept {
    Buffer* t = b_;
    b_ = o.b_;
    o.b_ = t;
    return *this;
  }
  Buffer* get() const { return b_; }
  explicit operator bool() const { return b_ != nullptr; }
  // A new reference for a Holder.
  Buffer* NewRef() const {
    if (b_) b_->AddRef();
    return b_;
  }
  // The reference, passed to the caller (null when none).
  Buffer* Take() {
    Buffer* b = b_;
    b_ = nullptr;
    return b;
  }
  // Lets go of the buffer through its ReleaseInto (texts only).
  void ReleaseInto(NodeArena* arena, std::ptrdiff_t* dead) {
    Buffer* b = b_;
    b_ = nullptr;
    if (b) b->ReleaseInto(arena, dead);
  }

 private:
  Buffer* b_ = nullptr;
};

using TextRef = BufferRef<SharedText>;
using BytesRef = BufferRef<SharedBytes>;

TextRef MakeText(const XChar* text, size_t size);
inline TextRef MakeText(const XString& text) { return MakeText(text.data(), text.size()); }
TextRef MakeTextIn(NodeArena* arena, const XChar* text, size_t size);
inline TextRef MakeTextIn(NodeArena* arena, const XString& text) {
  return MakeTextIn(arena, text.data(), text.size());
}
BytesRef MakeBytes(std::vector<unsigned char> bytes);

}  // namespace xparam

#endif  // XPARAM_SRC_SHARED_BUFFER_H
