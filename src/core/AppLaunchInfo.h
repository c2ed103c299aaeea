// The application document the launcher reads, and the library path it
// probes when the application cannot be had.
#ifndef OXCORE_CORE_APPLAUNCHINFO_H
#define OXCORE_CORE_APPLAUNCHINFO_H

#include <windows.h>

#include <string>

namespace oxcore {

// The application document's content ("clsid", "name").
struct AppLaunchInfo {
  GUID clsid = {};  // the zero GUID
  std::wstring name;
};

// Reads the document at path: any root element, each field from the first
// child of its name; a missing or unreadable field keeps its fresh value.
// False (info untouched) when the document cannot be read.
bool ReadAppLaunchInfo(const wchar_t* path, AppLaunchInfo* info);

// The path probed when the application cannot be had: AppPath up to its
// first "application.xml" (case-sensitive) followed by "ZkApplication.dll",
// or the bare "ZkApplication.dll".
std::wstring ApplicationLibraryProbePath(const wchar_t* appPath);

}  // namespace oxcore

#endif  // OXCORE_CORE_APPLAUNCHINFO_H
