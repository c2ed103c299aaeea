// Identifiers of the demo window, its controls and commands. Another program
// (an accessibility tool, the demo's own headless test) finds the controls by
// these identifiers with GetDlgItem.
#ifndef OX_DEMO_DEMOCONTROLS_H
#define OX_DEMO_DEMOCONTROLS_H

namespace demo {

// Window class of the demo's top-level window.
constexpr const wchar_t kWindowClass[] = L"OxCoreDemoWindow";

enum Control : int {
  kGreeting = 1001,      // static: "demo.greeting"
  kUntranslated = 1002,  // static: "demo.untranslated" (English only: the fallback)
  kClockLabel = 1003,    // static: "demo.clock"
  kClock = 1004,         // static: the time, hh:mm:ss
  kWork = 1005,          // button: "demo.work"
  kProgress = 1006,      // progress bar, 0..work items
  kCounter = 1007,       // static: "done / total"
  kResult = 1008,        // static: "demo.work.idle", "demo.work.running" or "demo.work.result" and the count
  kTrafficLabel = 1009,  // static: "demo.traffic"
  kTraffic = 1010,       // list view: time, id, thread, filtered
  kRegistryLabel = 1011, // static: "demo.registry"
  kRegistry = 1012,      // list view: class, library
};

// Menu commands: one per locale of the catalogue, in its order.
constexpr int kLocaleCommandFirst = 2000;

// The computation behind "Work": primes below kWorkLimit, counted in
// kWorkItems slices on the system pool.
constexpr unsigned kWorkLimit = 2000000;
constexpr unsigned kWorkItems = 20;
constexpr unsigned kWorkResult = 148933;  // primes below 2,000,000

}  // namespace demo

#endif  // OX_DEMO_DEMOCONTROLS_H
