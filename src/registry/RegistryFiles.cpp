/*
 * Builds the paths of the registry's two files from a normalised directory, and deletes both
 * without looking at the result of either deletion.
 */
#include "registry/RegistryFiles.h"

#include <windows.h>

#include "base/FindFiles.h"

namespace oxcore {

std::wstring RegFilePath(const std::wstring& directory) { return NormalizeDirectory(directory) + L"default.oxreg"; }

std::wstring RuntimeFilePath(const std::wstring& directory) {
  return NormalizeDirectory(directory) + L"runtime.xml";
}

void DeleteRegistryFiles(const std::wstring& directory) {
  if (directory.empty()) return;
  DeleteFileW(RuntimeFilePath(directory).c_str());
  DeleteFileW(RegFilePath(directory).c_str());
}

}  // namespace oxcore
