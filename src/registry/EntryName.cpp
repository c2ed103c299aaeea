/*
 * Stores names as pointer, length and shared owner, without a terminating null.
 * EntryNameStore::Add packs short names one after another into its current block.
 */
#include "registry/EntryName.h"

#include <algorithm>

namespace oxcore {
namespace {

std::shared_ptr<wchar_t> NewBlock(std::size_t units) {
  return std::shared_ptr<wchar_t>(new wchar_t[units], std::default_delete<wchar_t[]>());
}

}  // namespace

EntryName::EntryName(std::wstring_view text) {
  if (text.empty()) return;
  std::shared_ptr<wchar_t> block = NewBlock(text.size());
  std::copy(text.begin(), text.end(), block.get());
  text_ = block.get();
  size_ = text.size();
  block_ = std::move(block);
}

EntryName EntryNameStore::Add(std::wstring_view text) {
  if (text.empty()) return EntryName();
  // The limit is 4096 / 8 = 512 units: a name of 512 still shares a block, one of 513 gets its
  // own.
  if (text.size() > kBlockUnits / 8) return EntryName(text);  // long ones would waste a block's rest
  // With 4000 units used, a name of 100 does not fit in the remaining 96 and starts a new block;
  // the old one lives on through its names.
  if (capacity_ - used_ < text.size()) {
    block_ = NewBlock(kBlockUnits);
    used_ = 0;
    capacity_ = kBlockUnits;
  }
  wchar_t* at = block_.get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  return EntryName(block_, at, text.size());
}

}  // namespace oxcore
