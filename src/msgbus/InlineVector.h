// InlineVector: a growable sequence whose first N elements live inside the
// object, so a dispatch that meets the usual handful of entries and handlers
// allocates nothing (heap allocation costs more than a whole handler call).
// Past N the elements move to a std::vector, which then holds them all.
//
// Only what the dispatch needs: push_back, pop_back, clear, size, iteration,
// indexing.
// push_back gives the strong guarantee: when it throws std::bad_alloc the
// sequence is unchanged.
#ifndef OXCORE_MSGBUS_INLINEVECTOR_H
#define OXCORE_MSGBUS_INLINEVECTOR_H

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace oxcore {

template <class T, size_t N>
class InlineVector {
  static_assert(std::is_nothrow_move_constructible<T>::value, "elements move without throwing");

 public:
  InlineVector() = default;
  ~InlineVector() { DestroyInline(); }
  InlineVector(const InlineVector&) = delete;
  InlineVector& operator=(const InlineVector&) = delete;

  void push_back(T&& value) {
    if (!spilled_) {
      if (size_ < N) {
        new (Slot(size_)) T(std::move(value));
        ++size_;
        return;
      }
      heap_.reserve(2 * N + 1);  // may throw; nothing has moved yet
      for (size_t i = 0; i < size_; ++i) heap_.push_back(std::move(*Slot(i)));
      DestroyInline();
      spilled_ = true;
    }
    heap_.push_back(std::move(value));
  }

  void pop_back() {
    if (spilled_) {
      heap_.pop_back();
    } else {
      --size_;
      Slot(size_)->~T();
    }
  }

  // Elements go in order, first to last.
  void clear() {
    if (spilled_) heap_.clear();
    else DestroyInline();
  }

  size_t size() const { return spilled_ ? heap_.size() : size_; }
  bool empty() const { return size() == 0; }
  T* begin() { return spilled_ ? heap_.data() : Slot(0); }
  T* end() { return begin() + size(); }
  const T* begin() const { return spilled_ ? heap_.data() : Slot(0); }
  const T* end() const { return begin() + size(); }
  T& operator[](size_t i) { return begin()[i]; }
  const T& operator[](size_t i) const { return begin()[i]; }

 private:
  T* Slot(size_t i) { return std::launder(reinterpret_cast<T*>(&inline_[i])); }
  const T* Slot(size_t i) const { return std::launder(reinterpret_cast<const T*>(&inline_[i])); }
  void DestroyInline() {
    for (size_t i = 0; i < size_; ++i) Slot(i)->~T();
    size_ = 0;
  }

  typename std::aligned_storage<sizeof(T), alignof(T)>::type inline_[N];
  size_t size_ = 0;  // elements in inline_ (none once spilled)
  bool spilled_ = false;
  std::vector<T> heap_;
};

}  // namespace oxcore

#endif  // OXCORE_MSGBUS_INLINEVECTOR_H
