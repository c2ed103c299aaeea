#include "registry/MakeDefaultRegFile.h"

#include <new>

#include "registry/RegistryDocuments.h"
#include "registry/RegistryFiles.h"
#include "registry/ScanLibraries.h"
#include "registry/TypeLibDesc.h"

namespace oxcore {

HRESULT MakeDefaultRegFile(const std::wstring& root, bool recursive, bool confirm,
                           const std::vector<std::wstring>& includeDirs,
                           const std::vector<std::wstring>& excludeDirs,
                           const std::vector<std::wstring>& excludeFiles, ScanObserver* observer) {
  try {
    std::vector<TypeLibDesc> libraries;
    ScanLibraries(&libraries, root, recursive, confirm, includeDirs, excludeDirs, excludeFiles, observer);
    return WriteRegFile(RegFilePath(root), libraries) ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MakeDefaultRegFile(const std::wstring& root, const ScanOptions& options, ScanObserver* observer) {
  return MakeDefaultRegFile(root, options.ScanDirRecursive, options.ConfirmCoClass, options.IncludeDir,
                            options.ExcludeDir, options.ExcludeFile, observer);
}

}  // namespace oxcore
