/*
 * Moves one rectangle between a RECT and four named values of an XML document. The constructor
 * fetches that document once; Stored and Save both work on it and return false when the fetch gave
 * nothing. Save changes the document first and the file afterwards, so a failed write leaves the
 * new values in memory.
 */
#include "WindowPlacement.h"

#include <oleauto.h>

#include "comkit/Bstr.h"

namespace demo {

namespace {

using comkit::Bstr;

// Stored and Save index this table in step with their arrays: slot 2 must stay the width, slot 3
// the height.
const wchar_t* const kFields[] = {L"x", L"y", L"width", L"height"};

}  // namespace

WindowPlacement::WindowPlacement(IOxCore* core, IConfigueFileManager* config, const std::wstring& path)
    : core_(core), path_(path) {
  comkit::ComPtr<IUnknown> document;
  if (config && SUCCEEDED(config->GetFileInfoByFileName(Bstr(path), VARIANT_TRUE, document.Receive())) && document)
    document.As(&document_);
}

bool WindowPlacement::Stored(RECT* rect) const {
  if (!document_) return false;
  comkit::ComPtr<IXParam> window;
  if (document_->GetFirstChildByName(Bstr(L"window"), 0, window.Receive()) != S_OK || !window) return false;
  long values[4];
  for (int i = 0; i < 4; ++i) {
    // Written as numbers, or by hand as plain text.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = window->get_Value(Bstr(kFields[i]), &value);
    // Converts in place: the text "640" becomes the number 640, while text that is no number
    // refuses the whole rectangle.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&value, &value, 0, VT_I4);
    if (SUCCEEDED(hr)) values[i] = value.lVal;
    VariantClear(&value);
    if (FAILED(hr)) return false;
  }
  // Only the size is bounded; x and y may be negative, as on a monitor left of the primary one.
  // With x 100 and width 800 the right edge is 900.
  if (values[2] < 200 || values[3] < 150 || values[2] > 8000 || values[3] > 8000) return false;
  *rect = RECT{values[0], values[1], values[0] + values[2], values[1] + values[3]};
  return true;
}

bool WindowPlacement::Save(const RECT& rect) {
  if (!document_ || !core_) return false;
  comkit::ComPtr<IXParam> window;
  if (document_->GetFirstChildByName(Bstr(L"window"), 0, window.Receive()) != S_OK || !window) {
    if (FAILED(core_->OxCreateXParam(window.Receive())) || !window ||
        FAILED(window->SetName(Bstr(L"window"))) || FAILED(document_->PushBackChild(window.Get())))
      return false;
  }
  const long values[4] = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  for (int i = 0; i < 4; ++i)
    if (FAILED(window->put_Long(Bstr(kFields[i]), values[i]))) return false;

  const std::wstring fresh = path_ + L".new";
  if (FAILED(document_->ToXmlFile(Bstr(fresh), Bstr(L"\t"), Bstr(L"\r\n"), Bstr(L"utf-8")))) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  if (!MoveFileExW(fresh.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace demo
