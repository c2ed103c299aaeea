// The application launcher: reads the application document, obtains the
// application object as a named instance and runs it on the caller's thread.
#ifndef OXCORE_CORE_LAUNCHER_H
#define OXCORE_CORE_LAUNCHER_H

#include <windows.h>

#include "OxCoreLib.h"

namespace oxcore {

// Runs the application named by the document at AppPath, taking it from the
// process core's instance table (the core GetOxCore hands out, whichever core
// OxRunApplication was called on): S_OK once its Run has returned (whatever
// Run answered), else the failure of OxGetInstance after the diagnostics and
// the removal of the start-up registry files. GetOxCore's failure when the
// process core could not be created at load.
HRESULT RunApplication(BSTR AppPath);

}  // namespace oxcore

#endif  // OXCORE_CORE_LAUNCHER_H
