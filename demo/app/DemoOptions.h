// What the demo application is asked to do. The host leaves the arguments
// after "--" on its command line to the application, which reads them from
// the process's command line:
//
//   oxhost.exe -- --scripted [--observe NAME]
//
// --scripted      drive a short session by itself (switch to French, press
//                 Work, wait for the result, visit the third locale, switch
//                 back, close) and save a screenshot of every step
// --observe NAME  before going on from a step, signal the event "NAME.ready"
//                 and wait for "NAME.go" (both made by the observer), so that
//                 another program can look at the window at each step
#ifndef OX_DEMO_DEMOOPTIONS_H
#define OX_DEMO_DEMOOPTIONS_H

#include <string>
#include <vector>

namespace demo {

struct Options {
  bool scripted = false;
  std::wstring observe;
  std::vector<std::wstring> unknown;  // reported, then ignored
};

// The options after "--" on this process's command line.
Options ReadOptions();

}  // namespace demo

#endif  // OX_DEMO_DEMOOPTIONS_H
