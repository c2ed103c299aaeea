/*
 * Reads the application's options from the process's command line.
 */
#include "DemoOptions.h"

#include <windows.h>
#include <shellapi.h>

namespace demo {

Options ReadOptions() {
  Options options;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return options;
  int i = 1;
  while (i < argc && std::wstring(argv[i]) != L"--") ++i;
  // Steps past "--"; without one, i is already argc and the loop is skipped. A final "--observe"
  // with no name lands in unknown.
  for (++i; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--scripted") {
      options.scripted = true;
    } else if (arg == L"--observe" && i + 1 < argc) {
      options.observe = argv[++i];
    } else {
      options.unknown.push_back(arg);
    }
  }
  LocalFree(argv);
  return options;
}

}  // namespace demo
