// Start-up options of a core, read from "oxoptions.xml" at every Init: the
// registry's scan options and what to do with the cached documents.
#ifndef OXCORE_CORE_RUNTIMEOPTIONS_H
#define OXCORE_CORE_RUNTIMEOPTIONS_H

#include "registry/ScanOptions.h"

namespace oxcore {

struct RuntimeOptions : ScanOptions {
  bool RemakeRegFile = false;
  bool RebuildRuntime = false;
};

}  // namespace oxcore

#endif  // OXCORE_CORE_RUNTIMEOPTIONS_H
