// What a registry scan takes from the start-up options: how deep it walks,
// whether it confirms each coclass, and which folders and files it visits.
#ifndef OXCORE_REGISTRY_SCANOPTIONS_H
#define OXCORE_REGISTRY_SCANOPTIONS_H

#include <string>
#include <vector>

namespace oxcore {

struct ScanOptions {
  bool ConfirmCoClass = false;
  bool ScanDirRecursive = false;
  std::vector<std::wstring> IncludeDir;
  std::vector<std::wstring> ExcludeDir;
  std::vector<std::wstring> ExcludeFile;
};

}  // namespace oxcore

#endif  // OXCORE_REGISTRY_SCANOPTIONS_H
