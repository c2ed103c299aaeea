/*
 * Loads a document file into a node tree, reads typed values out of it, and builds new trees for
 * writing. Reading goes from Load to the root, then by child and namesake lookup to the value
 * readers, which report failure by their result, while the field readers drop it. Building needs
 * Begin first, then the Add calls, then Write; one failed addition is remembered and blocks
 * writing until the next Begin. Reader and writer objects live for one call, while nodes are held
 * through NodePtr.
 */
#include "base/DocumentIO.h"

#include <objbase.h>

#include <cwchar>

#include "base/GuidParse.h"
#include "base/XParamModule.h"

namespace oxcore {
namespace doc {
namespace {

// Destroys a reader or writer on every path.
template <typename T>
class Destroyer {
 public:
  explicit Destroyer(T* p) : p_(p) {}
  ~Destroyer() {
    if (p_) p_->Destroy();
  }
  // A copied guard would call Destroy twice on the same object.
  Destroyer(const Destroyer&) = delete;
  Destroyer& operator=(const Destroyer&) = delete;

 private:
  T* p_;
};

int Length(const std::wstring& s) { return static_cast<int>(s.size()); }

}  // namespace

bool Document::Load(const std::wstring& path, xparam::ParseError* why) {
  // Clearing the old root first means a failed load does not leave the previous document behind.
  root_.Reset();
  // Only a LoadFile failure fills *why further; the other ways to fail leave kParseOk, so callers
  // must go by the return value.
  if (why) *why = xparam::ParseError{xparam::kParseOk, nullptr, 0, 0, 0};
  xparam::ModuleInterface* module = DocumentXParam();
  if (!module || path.empty()) return false;
  xparam::DocReader* reader = module->CreateDocReader();
  if (!reader) return false;
  Destroyer<xparam::DocReader> guard(reader);
  if (!reader->LoadFile(path.c_str())) {
    if (why) reader->GetError(why);
    return false;
  }
  xparam::NodePtr document;
  if (!reader->GetDocument(document.Receive()) || !document) return false;
  xparam::NodePtr root;
  if (!document->GetHeadChild(root.Receive()) || !root) return false;
  root_ = root;
  return true;
}

xparam::NodePtr FirstChild(xparam::XParamNode* parent, const wchar_t* name) {
  xparam::NodePtr child;
  // A failed lookup resets child, so callers see null whatever the call left in it.
  if (!parent || !parent->FindFirstChild(name, -1, 0, child.Receive())) child.Reset();
  return child;
}

bool NodeName(xparam::XParamNode* node, std::wstring_view* out) {
  const wchar_t* text = nullptr;
  int length = 0;
  // No holder: the name is the node's own and lives as long as it does.
  if (!node->GetName(&text, &length, nullptr) || length < 0) return false;
  *out = text ? std::wstring_view(text, static_cast<size_t>(length)) : std::wstring_view();
  return true;
}

xparam::NodePtr NextNamesake(xparam::XParamNode* node) {
  xparam::NodePtr next;
  if (!node || !node->GetNextNamesake(next.Receive())) next.Reset();
  return next;
}

bool ReadStringView(xparam::XParamNode* node, std::wstring_view* out) {
  // The type test comes first, so a node of another kind is refused rather than read as text.
  if (!node || node->GetType() != xparam::kTypeString) return false;
  const wchar_t* text = nullptr;
  int length = 0;
  // No holder: a string node's text is its own and lives as long as it does.
  if (!node->GetString(&text, &length, nullptr) || length < 0) return false;
  *out = text ? std::wstring_view(text, static_cast<size_t>(length)) : std::wstring_view();
  return true;
}

bool ReadString(xparam::XParamNode* node, std::wstring* out) {
  std::wstring_view text;
  if (!ReadStringView(node, &text)) return false;
  // Copies the text, so the result may outlive the node, unlike the view.
  out->assign(text.data(), text.size());
  return true;
}

bool ReadUShort(xparam::XParamNode* node, unsigned short* out) {
  // A local takes the value, so a failed read cannot disturb *out, which may hold a default.
  unsigned short value = 0;
  if (!node || !node->GetUShort(&value)) return false;
  *out = value;
  return true;
}

bool ReadBool(xparam::XParamNode* node, bool* out) {
  bool value = false;
  if (!node || !node->GetBool(&value)) return false;
  *out = value;
  return true;
}

GUID GuidOfText(std::wstring_view text) {
  GUID guid = GUID_NULL;
  if (ParseBracedGuid(text.data(), text.size(), &guid)) return guid;
  // CLSIDFromString wants a writable, NUL-terminated buffer and would also
  // take a registered ProgID; anything it refuses reads as the zero GUID.
  std::wstring copy(text);
  if (FAILED(CLSIDFromString(&copy[0], &guid))) return GUID_NULL;
  return guid;
}

GUID ReadGuid(xparam::XParamNode* node) {
  std::wstring_view text;
  return ReadStringView(node, &text) ? GuidOfText(text) : GUID_NULL;
}

void ReadStringField(xparam::XParamNode* parent, const wchar_t* name, std::wstring* out) {
  // The temporary NodePtr holds the child until the statement ends, past the copy. The result is
  // dropped, so callers put any default in *out beforehand.
  ReadString(FirstChild(parent, name).Get(), out);
}

void ReadUShortField(xparam::XParamNode* parent, const wchar_t* name, unsigned short* out) {
  ReadUShort(FirstChild(parent, name).Get(), out);
}

void ReadBoolField(xparam::XParamNode* parent, const wchar_t* name, bool* out) {
  ReadBool(FirstChild(parent, name).Get(), out);
}

void ReadGuidField(xparam::XParamNode* parent, const wchar_t* name, GUID* out) {
  xparam::NodePtr node = FirstChild(parent, name);
  // Only a missing child keeps *out; a child that is not a readable GUID stores GUID_NULL.
  if (node) *out = ReadGuid(node.Get());
}

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  int n = StringFromGUID2(guid, text, 40);
  // The count includes the terminator: 39 becomes the 38 characters kept.
  return n > 0 ? std::wstring(text, static_cast<size_t>(n - 1)) : std::wstring();
}

bool DocumentBuilder::Begin() {
  scratch_.Reset();
  root_.Reset();
  // Cleared before the root is added, since AddElement may set it again.
  failed_ = false;
  xparam::ModuleInterface* module = DocumentXParam();
  if (!module || !module->CreateXParam(scratch_.Receive()) || !scratch_) return false;
  root_ = AddElement(scratch_.Get(), L"");
  return static_cast<bool>(root_);
}

xparam::NodePtr DocumentBuilder::AddElement(xparam::XParamNode* parent, const wchar_t* name) {
  xparam::NodePtr node;
  if (!parent || !parent->CreateNode(node.Receive()) || !node || !node->SetName(name, -1) ||
      !node->SetNodeMode(0) || !parent->PushBackChild(node.Get())) {
    // The flag stays set, so callers may add many parts without testing each result and Write
    // still refuses the document.
    failed_ = true;
    node.Reset();
  }
  return node;
}

bool DocumentBuilder::AddString(xparam::XParamNode* parent, const wchar_t* name, const std::wstring& value) {
  xparam::NodePtr node = AddElement(parent, name);
  if (node && node->SetString(value.data(), Length(value))) return true;
  // The element may already be in the tree without its value, so the document counts as
  // incomplete.
  failed_ = true;
  return false;
}

bool DocumentBuilder::AddUShort(xparam::XParamNode* parent, const wchar_t* name, unsigned short value) {
  xparam::NodePtr node = AddElement(parent, name);
  if (node && node->SetUShort(value)) return true;
  failed_ = true;
  return false;
}

bool DocumentBuilder::AddGuid(xparam::XParamNode* parent, const wchar_t* name, const GUID& value) {
  return AddString(parent, name, GuidText(value));
}

bool DocumentBuilder::Write(const wchar_t* rootName, const std::wstring& path) {
  // A document missing any part is not written: the file on disk stays whole.
  if (failed_ || !scratch_ || path.empty()) return false;
  xparam::NodePtr head;
  // The first child of the scratch node is the root that Begin added with an empty name; it gets
  // its real one only now.
  if (!scratch_->GetHeadChild(head.Receive()) || !head || !head->SetName(rootName, -1)) return false;
  xparam::ModuleInterface* module = DocumentXParam();
  if (!module) return false;
  xparam::DocWriter* writer = module->CreateDocWriter();
  if (!writer) return false;
  Destroyer<xparam::DocWriter> guard(writer);
  return writer->WriteFile(head.Get(), path.c_str(), L"\t", L"\r\n", L"utf-8");
}

}  // namespace doc
}  // namespace oxcore
