// The name of a coclass or dispatch interface in the runtime's tables. Names
// read from "runtime.xml" at start-up share blocks of text (an
// EntryNameStore's), so that a table of a thousand classes takes a handful
// of heap allocations for its names instead of one each (under Wine one
// allocation costs about 100 ns: they were a fifth of building the tables).
// A name holds a reference to its block, so copies outlive the table they
// came from. Immutable; reads as a std::wstring where one is wanted.
#ifndef OXCORE_REGISTRY_ENTRYNAME_H
#define OXCORE_REGISTRY_ENTRYNAME_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace oxcore {

class EntryName {
 public:
  EntryName() = default;
  EntryName(std::wstring_view text);  // a block of its own
  EntryName(const std::wstring& text) : EntryName(std::wstring_view(text)) {}
  EntryName(const wchar_t* text) : EntryName(std::wstring_view(text ? text : L"")) {}

  std::wstring_view view() const { return std::wstring_view(text_, size_); }
  operator std::wstring() const { return std::wstring(text_, size_); }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  friend bool operator==(const EntryName& a, const EntryName& b) { return a.view() == b.view(); }
  friend bool operator!=(const EntryName& a, const EntryName& b) { return !(a == b); }

 private:
  friend class EntryNameStore;
  EntryName(std::shared_ptr<const wchar_t> block, const wchar_t* text, std::size_t size)
      : block_(std::move(block)), text_(text), size_(size) {}

  std::shared_ptr<const wchar_t> block_;  // keeps text_ alive; null when empty
  const wchar_t* text_ = L"";
  std::size_t size_ = 0;
};

// Makes names in shared blocks of text. One thread at a time.
class EntryNameStore {
 public:
  EntryName Add(std::wstring_view text);

 private:
  static constexpr std::size_t kBlockUnits = 4096;
  std::shared_ptr<wchar_t> block_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace oxcore

#endif  // OXCORE_REGISTRY_ENTRYNAME_H
