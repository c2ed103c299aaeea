// The runtime document ("runtime.xml"): the three tables of a CComRuntime in
// key order. Reading keeps the first entry of a key; later duplicates are
// dropped.
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/DocumentIO.h"
#include "comkit/Guard.h"
#include "registry/RegistryDocuments.h"

namespace oxcore {
namespace {

const wchar_t kRootName[] = L"OxComRuntime";

// The items of a container, or null when it holds none (the table then
// keeps what it had).
xparam::NodePtr FirstItem(xparam::XParamNode* root, const wchar_t* containerName, const wchar_t* itemName) {
  xparam::NodePtr container = doc::FirstChild(root, containerName);
  return doc::FirstChild(container.Get(), itemName);
}

// The first child of each of an item's three field names, found in one walk
// over its children (a field comes from the first child of its name). Not
// counted references: the item, held by the caller, keeps its children.
struct ItemFields {
  xparam::XParamNode* nodes[3] = {};
};

void FindFields(xparam::XParamNode* item, const doc::FieldName (&names)[3], ItemFields* fields) {
  int missing = 3;
  xparam::NodePtr child;
  if (!item->GetFirstChild(child.Receive())) return;
  while (child && missing > 0) {
    // One name read per child, compared with each field not yet found.
    std::wstring_view name;
    const bool named = doc::NodeName(child.Get(), &name);
    for (int i = 0; i < 3 && named; ++i) {
      if (!fields->nodes[i] && name == names[i].text) {
        fields->nodes[i] = child.Get();
        --missing;
        break;
      }
    }
    xparam::NodePtr next;
    if (!child->GetNextSibling(next.Receive())) break;
    child = std::move(next);
  }
}

// A new record of `key`, made in its place in the map (a library record is
// costly to copy), or null when the key is there already: the first of a key
// wins. The document lists keys in order, so the hint is the end.
template <class Map>
typename Map::mapped_type* NewRecord(Map* map, const GUID& key) {
  const size_t before = map->size();
  auto it = map->emplace_hint(map->end(), std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
  return map->size() == before ? nullptr : &it->second;
}

bool ReadLibraries(xparam::XParamNode* root, CComRuntime::LibraryMap* out) {
  static const doc::FieldName kFields[3] = {doc::FieldName(L"libid"), doc::FieldName(L"name"),
                                            doc::FieldName(L"path")};
  xparam::NodePtr item = FirstItem(root, L"libraries", L"lib");
  if (!item) return false;
  for (; item; item = doc::NextNamesake(item.Get())) {
    ItemFields fields;
    FindFields(item.Get(), kFields, &fields);
    const GUID libid = fields.nodes[0] ? doc::ReadGuid(fields.nodes[0]) : GUID_NULL;
    LibInfo* info = NewRecord(out, libid);
    if (!info) continue;
    info->libid = libid;
    doc::ReadString(fields.nodes[1], &info->name);
    doc::ReadString(fields.nodes[2], &info->path);
  }
  return true;
}

// The classes of one library come together, each naming its LIBID: the
// text of the last one read is compared before it is read again. The text is
// the document's, which outlives the table's reading.
class LibidReader {
 public:
  GUID Read(xparam::XParamNode* node) {
    std::wstring_view text;
    if (!doc::ReadStringView(node, &text)) return GUID_NULL;
    if (text.empty() || text != text_) {
      guid_ = doc::GuidOfText(text);
      text_ = text;
    }
    return guid_;
  }

 private:
  std::wstring_view text_;
  GUID guid_ = GUID_NULL;
};

bool ReadEntries(xparam::XParamNode* root, const wchar_t* containerName, const wchar_t* itemName,
                 const wchar_t* keyName, CComRuntime::EntryMap* out) {
  const doc::FieldName fieldNames[3] = {doc::FieldName(keyName), doc::FieldName(L"name"), doc::FieldName(L"libid")};
  xparam::NodePtr item = FirstItem(root, containerName, itemName);
  if (!item) return false;
  EntryNameStore names;
  LibidReader libids;
  for (; item; item = doc::NextNamesake(item.Get())) {
    ItemFields fields;
    FindFields(item.Get(), fieldNames, &fields);
    const GUID guid = fields.nodes[0] ? doc::ReadGuid(fields.nodes[0]) : GUID_NULL;
    ComEntry* entry = NewRecord(out, guid);
    if (!entry) continue;
    entry->guid = guid;
    std::wstring_view name;
    if (doc::ReadStringView(fields.nodes[1], &name)) entry->name = names.Add(name);
    if (fields.nodes[2]) entry->libid = libids.Read(fields.nodes[2]);
  }
  return true;
}

void WriteEntries(doc::DocumentBuilder& builder, const wchar_t* containerName, const wchar_t* itemName,
                  const wchar_t* keyName, const CComRuntime::EntryMap& entries) {
  xparam::NodePtr container = builder.AddElement(builder.Root(), containerName);
  for (const auto& pair : entries) {
    xparam::NodePtr item = builder.AddElement(container.Get(), itemName);
    builder.AddGuid(item.Get(), keyName, pair.second.guid);
    builder.AddString(item.Get(), L"name", pair.second.name);
    builder.AddGuid(item.Get(), L"libid", pair.second.libid);
  }
}

}  // namespace

bool ReadRuntimeFile(const std::wstring& path, CComRuntime* runtime) {
  if (!runtime) return false;
  return comkit::GuardedOr(false, [&] {
    doc::Document document;
    if (!document.Load(path)) return false;
    // All three tables are read aside first, so that running out of memory
    // half-way leaves the runtime as it was.
    CComRuntime::LibraryMap libraries;
    CComRuntime::EntryMap coclasses, dispatches;
    bool haveLibraries = ReadLibraries(document.Root(), &libraries);
    bool haveCoclasses = ReadEntries(document.Root(), L"coclasses", L"coclass", L"clsid", &coclasses);
    bool haveDispatches = ReadEntries(document.Root(), L"dispatches", L"dispatch", L"iid", &dispatches);
    if (haveLibraries) runtime->libraries.swap(libraries);
    if (haveCoclasses) runtime->coclasses.swap(coclasses);
    if (haveDispatches) runtime->dispatches.swap(dispatches);
    return true;
  });
}

bool WriteRuntimeFile(const std::wstring& path, const CComRuntime& runtime) {
  return comkit::GuardedOr(false, [&] {
    doc::DocumentBuilder builder;
    if (!builder.Begin()) return false;
    xparam::NodePtr libraries = builder.AddElement(builder.Root(), L"libraries");
    for (const auto& pair : runtime.libraries) {
      xparam::NodePtr item = builder.AddElement(libraries.Get(), L"lib");
      builder.AddGuid(item.Get(), L"libid", pair.second.libid);
      builder.AddString(item.Get(), L"name", pair.second.name);
      builder.AddString(item.Get(), L"path", pair.second.path);
    }
    WriteEntries(builder, L"coclasses", L"coclass", L"clsid", runtime.coclasses);
    WriteEntries(builder, L"dispatches", L"dispatch", L"iid", runtime.dispatches);
    return builder.Write(kRootName, path);
  });
}

}  // namespace oxcore
