// Builds "default.oxreg" in a root directory from the type libraries of the
// component libraries found below it.
#ifndef OXCORE_REGISTRY_MAKEDEFAULTREGFILE_H
#define OXCORE_REGISTRY_MAKEDEFAULTREGFILE_H

#include <windows.h>

#include <string>
#include <vector>

#include "registry/ScanOptions.h"
#include "registry/ScanReport.h"

namespace oxcore {

// Scans root (see ScanLibraries) and writes the result to the normalised root
// followed by "default.oxreg", replacing any earlier file. S_OK when the
// document was written (an empty scan still writes a root without children),
// E_FAIL when it could not be (E_OUTOFMEMORY when memory ran out on the
// way). The in-memory registry is never touched.
HRESULT MakeDefaultRegFile(const std::wstring& root, bool recursive, bool confirm,
                           const std::vector<std::wstring>& includeDirs,
                           const std::vector<std::wstring>& excludeDirs,
                           const std::vector<std::wstring>& excludeFiles, ScanObserver* observer = nullptr);
// The same with a set of scan options.
HRESULT MakeDefaultRegFile(const std::wstring& root, const ScanOptions& options, ScanObserver* observer = nullptr);

}  // namespace oxcore

#endif  // OXCORE_REGISTRY_MAKEDEFAULTREGFILE_H
