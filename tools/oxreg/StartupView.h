// The registry a core started in a directory would use, found without
// scanning or writing anything: the options file, then "runtime.xml" when it
// is usable (readable, at least one coclass) and not to be ignored, else
// "default.oxreg" merged, as start-up does. RemakeRegFile is not acted on
// (that would rewrite "default.oxreg"): the view is the registry start-up
// reads when the scan it would run first finds what the last one found.
#ifndef OXREG_STARTUPVIEW_H
#define OXREG_STARTUPVIEW_H

#include <memory>
#include <string>

#include "core/RuntimeOptions.h"
#include "registry/ComRuntime.h"

namespace oxreg {

struct StartupView {
  enum Source {
    kNone,             // neither document gives a class: start-up would scan
    kRuntimeDocument,  // "runtime.xml"
    kMergedDefault,    // "default.oxreg", merged
  };

  std::wstring directory;  // ends with a separator
  bool optionsRead = false;
  oxcore::RuntimeOptions options;
  bool runtimePresent = false;
  bool runtimeUsable = false;
  bool defaultPresent = false;
  Source source = kNone;
  std::wstring sourcePath;
  oxcore::CComRuntime runtime;

  // "runtime.xml", "default.oxreg (merged)" or "none".
  std::string SourceName() const;
  // The path the loader would pass to LoadLibraryW for a library, resolved
  // against the directory as the host's own library search would.
  std::wstring LibraryFile(const oxcore::LibInfo& library) const;
};

// directory may lack its trailing separator. Needs the document binding.
std::unique_ptr<StartupView> LoadStartupView(const std::wstring& directory);

// Full path of a directory given on the command line, with a separator.
std::wstring FullDirectory(const std::wstring& directory);

}  // namespace oxreg

#endif  // OXREG_STARTUPVIEW_H
