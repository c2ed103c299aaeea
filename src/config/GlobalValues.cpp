/*
 * Reads a global file into a key/value map, taking each entry's own text as the value and the text
 * of its "id" child as the key. The reader comes from the document binding, so somebody must hold
 * that binding or the read fails.
 */
#include "config/GlobalValues.h"

#include <xparam/xparam.h>

#include "base/DocumentIO.h"
#include "base/XParamModule.h"

namespace oxcore {
namespace {

// Destroys the reader on every return path. ReadGlobalFile declares its node pointers after the
// guard, so they are released before the reader goes.
class ReaderGuard {
 public:
  explicit ReaderGuard(xparam::DocReader* reader) : reader_(reader) {}
  ~ReaderGuard() {
    if (reader_) reader_->Destroy();
  }
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;
  xparam::DocReader* operator->() const { return reader_; }
  explicit operator bool() const { return reader_ != nullptr; }

 private:
  xparam::DocReader* reader_;
};

}  // namespace

bool ReadGlobalFile(const std::wstring& path, GlobalValues* out) {
  xparam::ModuleInterface* module = DocumentXParam();
  if (!module || path.empty()) return false;
  ReaderGuard reader(module->CreateDocReader());
  if (!reader) return false;
  // Global files list their entries as top-level siblings.
  reader->SetNamesakeRoots(true);
  if (!reader->LoadFile(path.c_str())) return false;
  xparam::NodePtr document, entry;
  // A document with no entries counts as a failure, not as an empty table.
  if (!reader->GetDocument(document.Receive()) || !document->GetHeadChild(entry.Receive())) return false;

  GlobalValues values;
  for (; entry; entry = doc::NextNamesake(entry.Get())) {
    std::wstring key, value;
    doc::ReadString(doc::FirstChild(entry.Get(), L"id").Get(), &key);
    doc::ReadString(entry.Get(), &value);
    values.emplace(std::move(key), std::move(value));  // an existing key keeps its first value
  }
  // The caller's map changes only here, so each earlier failure leaves it as it was.
  out->swap(values);
  return true;
}

}  // namespace oxcore
