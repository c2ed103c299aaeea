// The registry document (".oxreg"): one "typelib" element per library, with
// its coclasses and dispatch interfaces in containers that are always
// written, even when empty.
#include <new>

#include "base/DocumentIO.h"
#include "comkit/Guard.h"
#include "registry/RegistryDocuments.h"

namespace oxcore {
namespace {

// Used for writing; ReadRegFile does not compare the root's name with it.
const wchar_t kRootName[] = L"OxComRegistry";

// The element names here must match those in WriteTypeDescList, or a written document loses the
// field when it is read back.
TypeDesc ReadTypeDesc(xparam::XParamNode* item) {
  TypeDesc desc;
  doc::ReadStringField(item, L"name", &desc.name);
  doc::ReadGuidField(item, L"guid", &desc.guid);
  doc::ReadStringField(item, L"doc", &desc.doc);
  return desc;
}

// Replaces *out by the items of the container only when it holds at least
// one; a missing or empty container leaves the fresh (empty) list.
void ReadTypeDescList(xparam::XParamNode* typelib, const wchar_t* containerName, const wchar_t* itemName,
                      std::vector<TypeDesc>* out) {
  xparam::NodePtr container = doc::FirstChild(typelib, containerName);
  xparam::NodePtr item = doc::FirstChild(container.Get(), itemName);
  // Returns before the clear, so out keeps its contents when there is no item to put in their
  // place.
  if (!item) return;
  out->clear();
  for (; item; item = doc::NextNamesake(item.Get())) out->push_back(ReadTypeDesc(item.Get()));
}

// Starts from a fresh record, so nothing carries over from the library read before. The names and
// the two container/item pairs mirror those in WriteRegFile and have to change together with them.
TypeLibDesc ReadTypeLib(xparam::XParamNode* typelib) {
  TypeLibDesc desc;
  doc::ReadStringField(typelib, L"file", &desc.file);
  doc::ReadStringField(typelib, L"path", &desc.path);
  doc::ReadStringField(typelib, L"name", &desc.name);
  doc::ReadGuidField(typelib, L"guid", &desc.guid);
  doc::ReadStringField(typelib, L"doc", &desc.doc);
  doc::ReadUShortField(typelib, L"majorver", &desc.majorver);
  doc::ReadUShortField(typelib, L"minorver", &desc.minorver);
  ReadTypeDescList(typelib, L"coclasses", L"coclass", &desc.coclasses);
  ReadTypeDescList(typelib, L"dispatches", L"dispatch", &desc.dispatches);
  return desc;
}

// The container is added before the loop, so an empty list still yields its element;
// ReadTypeDescList finds no item in it and reads it back as an empty list.
void WriteTypeDescList(doc::DocumentBuilder& builder, xparam::XParamNode* typelib, const wchar_t* containerName,
                       const wchar_t* itemName, const std::vector<TypeDesc>& list) {
  xparam::NodePtr container = builder.AddElement(typelib, containerName);
  for (const TypeDesc& desc : list) {
    xparam::NodePtr item = builder.AddElement(container.Get(), itemName);
    builder.AddString(item.Get(), L"name", desc.name);
    builder.AddGuid(item.Get(), L"guid", desc.guid);
    builder.AddString(item.Get(), L"doc", desc.doc);
  }
}

}  // namespace

// True means the document could be read, not that list holds something new: a caller that must
// tell the two apart has to look at the list.
bool ReadRegFile(const std::wstring& path, std::vector<TypeLibDesc>* list) {
  if (!list) return false;
  return comkit::GuardedOr(false, [&] {
    doc::Document document;
    if (!document.Load(path)) return false;
    xparam::NodePtr typelib = doc::FirstChild(document.Root(), L"typelib");
    if (!typelib) return true;
    // Built aside so that a failure half-way leaves the caller's list whole.
    std::vector<TypeLibDesc> read;
    // Keeps document order and does not drop duplicates. MergeRegFiles depends on that order,
    // since its insert_or_assign lets the last entry of a GUID win.
    for (; typelib; typelib = doc::NextNamesake(typelib.Get())) read.push_back(ReadTypeLib(typelib.Get()));
    // Replaces the caller's list rather than adding to it: two old entries and three read ones
    // leave three. The old entries go away with the local vector.
    list->swap(read);
    return true;
  });
}

bool WriteRegFile(const std::wstring& path, const std::vector<TypeLibDesc>& list) {
  return comkit::GuardedOr(false, [&] {
    doc::DocumentBuilder builder;
    // Must succeed before Root is asked for, as the elements below are attached to that root.
    if (!builder.Begin()) return false;
    xparam::XParamNode* root = builder.Root();
    for (const TypeLibDesc& desc : list) {
      xparam::NodePtr typelib = builder.AddElement(root, L"typelib");
      builder.AddString(typelib.Get(), L"file", desc.file);
      builder.AddString(typelib.Get(), L"path", desc.path);
      builder.AddString(typelib.Get(), L"name", desc.name);
      builder.AddGuid(typelib.Get(), L"guid", desc.guid);
      builder.AddString(typelib.Get(), L"doc", desc.doc);
      builder.AddUShort(typelib.Get(), L"majorver", desc.majorver);
      builder.AddUShort(typelib.Get(), L"minorver", desc.minorver);
      WriteTypeDescList(builder, typelib.Get(), L"coclasses", L"coclass", desc.coclasses);
      WriteTypeDescList(builder, typelib.Get(), L"dispatches", L"dispatch", desc.dispatches);
    }
    // The path is first used here, after the whole tree is built, so a failure while building
    // returns false with the earlier file still in place.
    return builder.Write(kRootName, path);
  });
}

}  // namespace oxcore
