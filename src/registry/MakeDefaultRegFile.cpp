/*
 * Scans a root directory for type libraries and writes the result as its registry document. The
 * overload with separate arguments does the work, collecting the records in a local vector before
 * it writes; the one taking ScanOptions unpacks them and forwards.
 */
#include "registry/MakeDefaultRegFile.h"

#include <new>

#include "base/FindFiles.h"
#include "comkit/Guard.h"
#include "registry/RegistryDocuments.h"
#include "registry/RegistryFiles.h"
#include "registry/ScanLibraries.h"
#include "registry/TypeLibDesc.h"

namespace oxcore {

HRESULT MakeDefaultRegFile(const std::wstring& root, bool recursive, bool confirm,
                           const std::vector<std::wstring>& includeDirs,
                           const std::vector<std::wstring>& excludeDirs,
                           const std::vector<std::wstring>& excludeFiles, ScanObserver* observer) {
  // Both steps run inside the guard, so an allocation failure in either comes back as an HRESULT
  // instead of an exception.
  return comkit::Guarded([&]() -> HRESULT {
    std::vector<TypeLibDesc> libraries;
    ScanLibraries(&libraries, root, recursive, confirm, includeDirs, excludeDirs, excludeFiles, observer);
    return WriteRegFile(RegFilePath(root), libraries) ? S_OK : E_FAIL;
  });
}

HRESULT MakeDefaultRegFile(const std::wstring& root, const ScanOptions& options, ScanObserver* observer) {
  return MakeDefaultRegFile(root, options.ScanDirRecursive, options.ConfirmCoClass, options.IncludeDir,
                            options.ExcludeDir, options.ExcludeFile, observer);
}

}  // namespace oxcore
