/*
 * Works out which registry document a start in a directory would use and loads it into memory.
 * LoadStartupView makes the directory absolute, reads the options, then tries runtime.xml and
 * after it default.oxreg, recording on the way what was present and usable. The other functions
 * read that result: SourceName names the chosen document, and LibraryFile resolves library paths
 * against the stored directory.
 */
#include "StartupView.h"

#include <windows.h>
#include <shlwapi.h>

#include "core/RuntimeOptionsFile.h"
#include "base/FindFiles.h"
#include "registry/RegistryDocuments.h"

namespace oxreg {

std::wstring FullDirectory(const std::wstring& directory) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(directory.c_str(), MAX_PATH * 4, buffer, nullptr);
  // When the buffer is too small, GetFullPathNameW returns the size it needs, which is not a text
  // length; that case and a failure (0) both keep the text as given.
  std::wstring full = (length && length < MAX_PATH * 4) ? std::wstring(buffer, length) : directory;
  return oxcore::NormalizeDirectory(full);
}

std::string StartupView::SourceName() const {
  switch (source) {
    case kRuntimeDocument: return "runtime.xml";
    case kMergedDefault: return "default.oxreg (merged)";
    case kNone: break;
  }
  return "none";
}

std::wstring StartupView::LibraryFile(const oxcore::LibInfo& library) const {
  const std::wstring& path = library.path;
  // An empty path stays empty instead of turning into the directory itself; absolute paths pass
  // through unchanged.
  if (path.empty() || !PathIsRelativeW(path.c_str())) return path;
  return directory + path;
}

std::unique_ptr<StartupView> LoadStartupView(const std::wstring& directory) {
  auto view = std::make_unique<StartupView>();
  view->directory = FullDirectory(directory);
  const std::wstring runtimePath = view->directory + L"runtime.xml";
  const std::wstring defaultPath = view->directory + L"default.oxreg";

  view->optionsRead = oxcore::ReadRuntimeOptions(view->directory + L"oxoptions.xml", &view->options);
  view->runtimePresent = PathFileExistsW(runtimePath.c_str()) != FALSE;
  view->defaultPresent = PathFileExistsW(defaultPath.c_str()) != FALSE;

  oxcore::CComRuntime& runtime = view->runtime;
  if (view->runtimePresent) {
    // Read even when RebuildRuntime is set, so that runtimeUsable describes the document itself
    // and not whether it was chosen.
    view->runtimeUsable = oxcore::ReadRuntimeFile(runtimePath, &runtime) && !runtime.coclasses.empty();
  }
  if (view->runtimeUsable && !view->options.RebuildRuntime) {
    view->source = StartupView::kRuntimeDocument;
    view->sourcePath = runtimePath;
    return view;
  }
  // The document just read may have left libraries or dispatch interfaces behind; without this
  // they would mix with the entries merged from default.oxreg.
  runtime.Clear();
  if (view->defaultPresent) {
    oxcore::MergeRegFiles(&runtime, {defaultPath});
    // Without a class the source stays kNone, though the runtime may still hold libraries from the
    // merge.
    if (!runtime.coclasses.empty()) {
      view->source = StartupView::kMergedDefault;
      view->sourcePath = defaultPath;
    }
  }
  return view;
}

}  // namespace oxreg
