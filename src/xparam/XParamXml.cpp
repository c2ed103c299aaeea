// CXParam's XML methods: reading replaces the object's node with the parsed
// root element (the old tree is kept on failure); writing writes an unnamed
// node as the element "xparam".
#include <windows.h>
#include <oleauto.h>

#include "base/XParamModule.h"
#include "xparam/XParam.h"

namespace oxcore {
namespace {

// The root element's name for a node that has none; the tree is not renamed
// for the write, so several threads may write one node at once.
const wchar_t kUnnamedRoot[] = L"xparam";

// Lets the writer put the text straight into the caller's new BSTR.
class BstrTarget final : public xparam::TextTarget {
 public:
  BstrTarget() = default;
  BstrTarget(const BstrTarget&) = delete;
  BstrTarget& operator=(const BstrTarget&) = delete;
  ~BstrTarget() { SysFreeString(text_); }

  wchar_t* XPARAM_CALL Reserve(int length) override {
    asked_ = true;
    if (text_ || length < 0) return nullptr;
    text_ = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    return text_;
  }
  // Whether the writer got as far as asking for memory.
  bool asked() const { return asked_; }
  BSTR Detach() {
    BSTR t = text_;
    text_ = nullptr;
    return t;
  }

 private:
  BSTR text_ = nullptr;
  bool asked_ = false;
};

}  // namespace

HRESULT CXParam::ReadDocument(bool (*parse)(xparam::DocReader*, const void*, ULONG), const void* a, ULONG b) {
  xparam::ModuleInterface* module = PrimaryXParam();
  if (!module) return CO_E_NOTINITIALIZED;
  xparam::DocReader* reader = module->CreateDocReader();
  if (!reader) return E_OUTOFMEMORY;
  xparam::NodePtr document, root;
  bool ok = parse(reader, a, b) && reader->GetDocument(document.Receive()) && document &&
            document->GetHeadChild(root.Receive()) && root;
  reader->Destroy();
  if (!ok) return E_FAIL;
  node = root;
  return S_OK;
}

STDMETHODIMP CXParam::FromXmlString(BSTR XmlString) {
  if (!XmlString) return E_POINTER;
  return ReadDocument(
      [](xparam::DocReader* r, const void* text, ULONG length) {
        return r->ParseString(static_cast<const wchar_t*>(text), static_cast<int>(length));
      },
      XmlString, SysStringLen(XmlString));
}

STDMETHODIMP CXParam::FromXmlFile(BSTR XmlFilename) {
  if (!XmlFilename) return E_POINTER;
  return ReadDocument(
      [](xparam::DocReader* r, const void* path, ULONG) { return r->LoadFile(static_cast<const wchar_t*>(path)); },
      XmlFilename, 0);
}

STDMETHODIMP CXParam::FromXmlMemory(unsigned char* XmlMemory, ULONG XmlSize) {
  if (!XmlMemory || XmlSize == 0) return E_POINTER;
  return ReadDocument([](xparam::DocReader* r, const void* data, ULONG size) { return r->ParseMemory(data, size); },
                      XmlMemory, XmlSize);
}

STDMETHODIMP CXParam::ToXmlString(BSTR IndentString, BSTR CrlfString, BSTR* XmlString) {
  if (!XmlString) return E_POINTER;
  if (*XmlString) return E_INVALIDARG;
  xparam::ModuleInterface* module = PrimaryXParam();
  if (!module) return CO_E_NOTINITIALIZED;
  xparam::DocWriter* writer = module->CreateDocWriter();
  if (!writer) return E_OUTOFMEMORY;
  BstrTarget target;
  bool written = writer->WriteStringToAs(node.Get(), kUnnamedRoot, IndentString, CrlfString, &target);
  writer->Destroy();
  if (written) {
    *XmlString = target.Detach();
    return S_OK;
  }
  // Asked for memory and failed: the BSTR could not be allocated.
  return target.asked() ? E_OUTOFMEMORY : E_FAIL;
}

STDMETHODIMP CXParam::ToXmlFile(BSTR XmlFilename, BSTR IndentString, BSTR CrlfString, BSTR Encoding) {
  if (!XmlFilename) return E_POINTER;
  xparam::ModuleInterface* module = PrimaryXParam();
  if (!module) return CO_E_NOTINITIALIZED;
  xparam::DocWriter* writer = module->CreateDocWriter();
  if (!writer) return E_OUTOFMEMORY;
  bool written = writer->WriteFileAs(node.Get(), kUnnamedRoot, XmlFilename, IndentString, CrlfString, Encoding);
  writer->Destroy();
  return written ? S_OK : E_FAIL;
}

}  // namespace oxcore
