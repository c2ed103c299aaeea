/*
 * Builds directory trees for the tests and measures what loading a library leaves behind. Files
 * are staged by creating the parent directories first and then copying or writing the file.
 * Counters and switches are environment variables of the current process, so they outlast an
 * unload and carry over to the next test until MultiReset clears them.
 */
#include "BuilderStage.h"

#include <oleauto.h>

#include <cwchar>

#include "ProcessResources.h"

namespace bxtest {

std::wstring BinFile(const wchar_t* name) { return oxtest::ExeDirectory() + name; }

std::wstring MultiLibPath() { return oxtest::ExeDirectory() + L"builder\\bx_multi.dll"; }

// Creates one level at a time: "a\\b" makes a, then a\b. A level that already exists is no
// failure, so trees can overlap; an empty name succeeds at once.
bool MakeDirs(const oxtest::TempDir& dir, const std::wstring& relative) {
  std::wstring path = dir.Path();
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find(L'\\', start);
    if (end == std::wstring::npos) end = relative.size();
    path += relative.substr(start, end - start) + L"\\";
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    start = end + 1;
  }
  return true;
}

namespace {

bool MakeParents(const oxtest::TempDir& dir, const std::wstring& relative) {
  size_t separator = relative.find_last_of(L'\\');
  return separator == std::wstring::npos || MakeDirs(dir, relative.substr(0, separator));
}

}  // namespace

bool Stage(const oxtest::TempDir& dir, const std::wstring& relative, const std::wstring& source) {
  return MakeParents(dir, relative) && CopyFileW(source.c_str(), dir.File(relative).c_str(), FALSE) != 0;
}

bool StageGarbage(const oxtest::TempDir& dir, const std::wstring& relative) {
  return MakeParents(dir, relative) && oxtest::WriteTextFile(dir.File(relative), "MZ but nothing else\r\n");
}

// Gives 0 for an unset variable and for a value too long for the buffer, where the call returns
// the size it needs.
long MultiCount(const wchar_t* name) {
  std::wstring var = std::wstring(L"BX_MULTI_") + name;
  wchar_t buf[64];
  DWORD n = GetEnvironmentVariableW(var.c_str(), buf, 64);
  return (n == 0 || n >= 64) ? 0 : std::wcstol(buf, nullptr, 10);
}

void MultiSet(const wchar_t* name, const wchar_t* value) {
  SetEnvironmentVariableW((std::wstring(L"BX_MULTI_") + name).c_str(), value);
}

void MultiReset() {
  for (const wchar_t* name : {L"ATTACH", L"DETACH", L"GCO", L"SERVE", L"MODE"}) MultiSet(name, nullptr);
}

// A result of 0 also covers a library that does not load, so it does not prove a successful load.
unsigned long LoadCycleHandleCost(const std::wstring& path) {
  const unsigned long before = oxtest::OpenHandleCount();
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return 0;
  FreeLibrary(module);
  const unsigned long after = oxtest::OpenHandleCount();
  return after > before ? after - before : 0;
}

bool IsLoaded(const wchar_t* fileName) { return GetModuleHandleW(fileName) != nullptr; }

std::vector<CLSID> CoClassesOf(const std::wstring& path) {
  std::vector<CLSID> result;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib))) return result;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      // The GUID is copied before ReleaseTypeAttr, which ends the life of attr.
      if (attr->typekind == TKIND_COCLASS) result.push_back(attr->guid);
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  lib->Release();
  return result;
}

}  // namespace bxtest
