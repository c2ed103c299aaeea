// The registry's two files in a directory: "default.oxreg", the registry
// document the builder writes, and "runtime.xml", the merged runtime
// document cached from it. The names live here and nowhere else.
#ifndef OXCORE_REGISTRY_REGISTRYFILES_H
#define OXCORE_REGISTRY_REGISTRYFILES_H

#include <string>

namespace oxcore {

// directory with or without its trailing separator.
std::wstring RegFilePath(const std::wstring& directory);
std::wstring RuntimeFilePath(const std::wstring& directory);

// Deletes both files (missing ones are no failure), so that the next start
// in that directory scans afresh. An empty directory names none: nothing is
// deleted relative to the current directory.
void DeleteRegistryFiles(const std::wstring& directory);

}  // namespace oxcore

#endif  // OXCORE_REGISTRY_REGISTRYFILES_H
