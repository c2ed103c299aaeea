// The core of an application directory, started inside oxreg to judge the
// steps that a component passes only while the core runs (a class that asks
// for the bus, the strings or the configuration files while it is made).
//
// The runtime takes the folder of the process's executable as its
// application directory, so only an oxreg.exe that lies in that directory
// can start that directory's core; any other oxreg says it cannot.
//
// Starting it does what a host's start does: DIR\OxCore.dll is loaded and
// IOxCore::Init reads the directory's options and registry documents (and
// writes runtime.xml or the log where a start would). The core is shut down
// with Uninit when the object goes; OxCore.dll stays loaded.
#ifndef OXREG_DIRECTORYCORE_H
#define OXREG_DIRECTORYCORE_H

#include <windows.h>

#include <memory>
#include <string>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"

namespace oxreg {

class DirectoryCore {
 public:
  // The initialised core of `directory` (as StartupView holds it), or null
  // with *whyNot saying why none could be started.
  static std::unique_ptr<DirectoryCore> Start(const std::wstring& directory, std::string* whyNot);

  ~DirectoryCore();
  DirectoryCore(const DirectoryCore&) = delete;
  DirectoryCore& operator=(const DirectoryCore&) = delete;

  IOxCore* Core() const { return core_.Get(); }

 private:
  DirectoryCore() = default;
  comkit::ComPtr<IOxCore> core_;
};

}  // namespace oxreg

#endif  // OXREG_DIRECTORYCORE_H
