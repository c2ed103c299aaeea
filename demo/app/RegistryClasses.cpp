/*
 * Lists the registered classes by joining two lists of one document: a first pass maps library ids
 * to file names, a second looks up the library id of a class in that map. Both passes walk their
 * list with ForEachItem and read values with Text, which turns a failed read into an empty string.
 */
#include "RegistryClasses.h"

#include <map>

#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace demo {

namespace {

using comkit::Bstr;
using comkit::ComPtr;

std::wstring Text(IXParam* node, const wchar_t* name) {
  Bstr value;
  if (FAILED(node->get_Bstr(Bstr(name), value.Receive()))) return std::wstring();
  return value.Str();
}

// Calls `each` for every child of `parent`'s first child named `container`.
template <class F>
void ForEachItem(IXParam* parent, const wchar_t* container, F each) {
  ComPtr<IXParam> list, item, next;
  // Any result but S_OK ends the walk, so a success code such as S_FALSE also counts as no node.
  if (parent->GetFirstChildByName(Bstr(container), 0, list.Receive()) != S_OK || !list) return;
  if (list->GetFirstChild(item.Receive()) != S_OK) return;
  while (item) {
    each(item.Get());
    if (item->GetNextSibling(next.Receive()) != S_OK) break;
    item = next;
  }
}

std::wstring FileName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<RegisteredClass> RegistryClasses(IConfigueFileManager* config, const std::wstring& runtimeDocument) {
  std::vector<RegisteredClass> classes;
  ComPtr<IUnknown> loaded;
  ComPtr<IXParam> document;
  if (!config || FAILED(config->GetFileInfoByFileName(Bstr(runtimeDocument), VARIANT_FALSE, loaded.Receive())) ||
      !loaded || FAILED(loaded.As(&document)))
    return classes;
  std::map<std::wstring, std::wstring> libraries;  // LIBID text -> file
  ForEachItem(document.Get(), L"libraries", [&](IXParam* lib) {
    std::wstring path = Text(lib, L"path");
    libraries[Text(lib, L"libid")] = FileName(path.empty() ? Text(lib, L"name") : path);
  });
  ForEachItem(document.Get(), L"coclasses", [&](IXParam* coclass) {
    // A library id missing from the map yields an empty file name, so the class is still listed.
    classes.push_back({Text(coclass, L"name"), libraries[Text(coclass, L"libid")]});
  });
  return classes;
}

}  // namespace demo
