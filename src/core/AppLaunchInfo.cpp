/*
 * Loads the application document into a separate record and copies it out only at the end; the
 * library path is worked out from the document's path as text alone, without touching the disk.
 */
#include "core/AppLaunchInfo.h"

#include "base/DocumentIO.h"

namespace oxcore {

bool ReadAppLaunchInfo(const wchar_t* path, AppLaunchInfo* info) {
  if (!path || !*path || !info) return false;
  doc::Document document;
  if (!document.Load(path)) return false;

  // Starts from fresh values, so a field the document lacks does not keep the caller's old one.
  AppLaunchInfo read;
  doc::ReadGuidField(document.Root(), L"clsid", &read.clsid);
  doc::ReadStringField(document.Root(), L"name", &read.name);
  *info = read;
  return true;
}

std::wstring ApplicationLibraryProbePath(const wchar_t* appPath) {
  std::wstring path = appPath ? appPath : L"";
  size_t at = path.find(L"application.xml");
  if (at == std::wstring::npos) return L"ZkApplication.dll";
  return path.substr(0, at) + L"ZkApplication.dll";
}

}  // namespace oxcore
