// The demo window's size and position, kept in the demo's configuration
// document ("demo.xml") as a "window" element with "x", "y", "width" and
// "height". The document comes from the runtime's configuration file
// manager, so every component sees the same object; the manager never writes
// files, so the demo writes the document back itself, atomically: a complete
// new file is written beside it and then renamed over it, so a crash never
// leaves a half-written configuration.
#ifndef OX_DEMO_WINDOWPLACEMENT_H
#define OX_DEMO_WINDOWPLACEMENT_H

#include <windows.h>

#include <string>

#include "OxCoreLib.h"
#include "comkit/ComPtr.h"

namespace demo {

class WindowPlacement {
 public:
  // Reads the document at `path` through `config` (kept in its cache).
  WindowPlacement(IOxCore* core, IConfigueFileManager* config, const std::wstring& path);

  // The stored rectangle, or false when the document has none (or no sane one).
  bool Stored(RECT* rect) const;
  // Stores `rect` in the document and writes it to its file; false when the
  // file could not be replaced (the old file then stays as it was).
  bool Save(const RECT& rect);

 private:
  comkit::ComPtr<IOxCore> core_;
  comkit::ComPtr<IXParam> document_;
  std::wstring path_;
};

}  // namespace demo

#endif  // OX_DEMO_WINDOWPLACEMENT_H
