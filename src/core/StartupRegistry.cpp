/*
 * Tries the cached document first and falls through to the registry file, all inside one guard.
 * The guarded body answers true, false or, when it is cut short, nothing at all; in that last case
 * the runtime's own content decides the result. A scan passes its findings on through the file it
 * writes, which the merge then reads back.
 */
#include "core/StartupRegistry.h"

#include <windows.h>
#include <shlwapi.h>

#include <new>
#include <optional>

#include "comkit/Guard.h"
#include "registry/MakeDefaultRegFile.h"
#include "registry/RegistryDocuments.h"
#include "registry/RegistryFiles.h"

namespace oxcore {
namespace {

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

}  // namespace

bool LoadRuntimeRegistry(std::unique_ptr<CComRuntime>* runtime, const RuntimeOptions& options,
                         const std::wstring& appDirectory) {
  if (!runtime) return false;
  if (!*runtime) runtime->reset(new (std::nothrow) CComRuntime());
  if (!*runtime || appDirectory.empty()) return false;
  CComRuntime& rt = **runtime;
  const std::optional<bool> loaded = comkit::GuardedOr(std::optional<bool>(), [&]() -> std::optional<bool> {
    const std::wstring runtimePath = RuntimeFilePath(appDirectory);
    const std::wstring defaultPath = RegFilePath(appDirectory);

    if (options.RemakeRegFile) MakeDefaultRegFile(appDirectory, options);

    if (!options.RebuildRuntime) {
      // The runtime may be one kept from an earlier call, whose classes must not count as read
      // from this document.
      rt.Clear();
      if (ReadRuntimeFile(runtimePath, &rt) && !rt.coclasses.empty()) return true;
    }

    if (!Exists(defaultPath)) MakeDefaultRegFile(appDirectory, options);
    // The scan's own result is not used; what counts is whether the file is there now.
    if (!Exists(defaultPath)) return false;
    MergeRegFiles(&rt, {defaultPath});
    if (rt.coclasses.empty()) return false;
    WriteRuntimeFile(runtimePath, rt);
    return true;
  });
  // A failure part way keeps whatever registry was read by then.
  return loaded ? *loaded : !rt.coclasses.empty();
}

}  // namespace oxcore
