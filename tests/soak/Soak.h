// The soak run: the runtime in a staged application directory, used by many
// threads at once for a long time while its files and components misbehave.
//
// soak.exe without --child stages a temporary application directory (itself,
// the runtime, test components, language and configuration files) and runs
// its copy there with --child, which does the work: the main thread is the
// host's user-interface thread (it owns the main GUI window and only pumps
// messages), a controller thread paces the run, and worker threads each
// drive one part of the runtime. Every worker calls Checkpoint() between two
// steps; the controller parks them all there, waits until every queue has
// drained, checks the counts and samples the process's resources.
//
// Choices:
// - Breaches are counted and the first ones printed; the run goes on to its
//   end so one report lists every kind of breach, and the exit code is 1.
// - Bookkeeping stays bounded (per-sender sequence numbers, per-task records
//   freed with the task), so the soak's own memory does not grow with time.
// - A worker that does not reach its checkpoint within a minute of a pause
//   is reported as stuck (a hang) and the run ends at once with exit code 4.
#ifndef OX_TESTS_SOAK_SOAK_H
#define OX_TESTS_SOAK_SOAK_H

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OxCoreLib.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace soak {

using comkit::Bstr;
using comkit::ComPtr;
using Count = std::atomic<long long>;

// Every count the table prints. Operations are counted when the runtime
// accepted them; faults when injected and when answered as documented.
struct Counts {
  // bus
  Count sends{0}, posts{0}, drops{0}, deliveries{0}, uiDeliveries{0}, notices{0};
  Count registrations{0}, unregistrations{0}, toggles{0}, diedRegistered{0}, handlerFaults{0};
  // tasks
  Count guiTasks{0}, assistTasks{0}, workItems{0}, oneShots{0}, periodics{0}, periodicRuns{0}, tasksRun{0};
  Count taskThrows{0};
  // services
  Count localeSwitches{0}, lookups{0}, lookupsById{0}, readersMade{0};
  Count configOps{0}, globalsOps{0}, instanceOps{0}, activations{0}, unloadRuns{0};
  // faults injected / answered as documented
  Count libFaults{0}, libFaultsAnswered{0};
  Count fileFaults{0}, fileFaultsAnswered{0};
  Count writeFaults{0}, writeFaultsEffective{0};
  Count componentFaults{0}, componentFaultsAnswered{0};
};

class Soak;

// One part of the run, on a thread of its own.
struct Worker {
  const char* name;
  void (*body)(Soak&, int index);
  int index;
};

class Soak {
 public:
  Soak(IOxCore* core, std::wstring appDir, unsigned seconds);

  IOxCore* core() const { return core_; }
  IMsgBus* bus() const { return bus_.Get(); }
  const std::wstring& AppDir() const { return appDir_; }
  Counts& counts() { return counts_; }

  // Records a breach (printed for the first ones).
  void Breach(const char* format, ...);
  long long Breaches() const { return breaches_.load(); }

  // Workers: false once the run is over. Parks while the controller pauses.
  bool Checkpoint();
  bool Running() const { return !stop_.load(); }
  // Sleeps, waking early when the run stops or pauses.
  void Nap(DWORD ms);
  // A pseudo-random number for this thread.
  static unsigned Random();

  // Controller.
  bool Pause(DWORD timeoutMs);
  void Resume();
  void Stop();
  int Parked() const { return parked_.load(); }
  void SetWorkers(int n) { workers_ = n; }
  bool Paused() const { return pause_.load(); }

  // Waits until pred holds (true) or timeoutMs passed (false).
  static bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs);

  unsigned Seconds() const { return seconds_; }

  // Set by the main thread before any worker starts.
  DWORD guiThread = 0;
  HWND mainWindow = nullptr;
  HWND assistWindow = nullptr;

 private:
  IOxCore* core_;
  ComPtr<IMsgBus> bus_;
  std::wstring appDir_;
  unsigned seconds_;
  Counts counts_;
  std::atomic<long long> breaches_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> pause_{false};
  std::atomic<int> parked_{0};
  int workers_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
};

// The parts of the run. Each has workers, a drain step that waits for its
// queues to empty while the workers are parked (false on a breach it
// reported), and an end step after the workers have stopped.
namespace bus {
void Setup(Soak& s);
void Publisher(Soak& s, int index);
void Churner(Soak& s, int index);
bool Drain(Soak& s);
// Released handlers still alive, and the age of the oldest in ms.
void ReleasedAlive(long* count, DWORD* oldestMs);
void Teardown(Soak& s);
constexpr int kPublishers = 3;
constexpr int kChurners = 2;
}  // namespace bus

namespace tasks {
void Setup(Soak& s);
void Queuer(Soak& s, int index);
bool Drain(Soak& s);
// Posts a task to the main GUI window and waits for it: every task and bus
// call posted there before has run.
bool GuiBarrier(Soak& s, HWND window);
constexpr int kQueuers = 2;
}  // namespace tasks

namespace services {
void Setup(Soak& s);
void LocaleSwitcher(Soak& s, int index);
void StringReader(Soak& s, int index);
void ConfigUser(Soak& s, int index);
void InstanceUser(Soak& s, int index);
void Activator(Soak& s, int index);
void FileFaults(Soak& s, int index);
void LibraryFaults(Soak& s, int index);
bool Drain(Soak& s);
// Restores every faulted file; checks no file is left half written.
void Finish(Soak& s);
void Teardown(Soak& s);
}  // namespace services

// Leaves the workers of this name out of the run (soak --skip NAME).
void Skip(const std::string& name);
bool Skipped(const char* name);
int RunSoak(unsigned seconds);

// Stages the application directory dir (ending with a backslash).
bool StageApplication(const std::wstring& dir, std::string* why);

// Names of the staged files the parts agree on.
namespace names {
constexpr wchar_t kBadModule[] = L"soakbad";   // its language files are corrupted now and then
constexpr wchar_t kGoodModule[] = L"soakmod";  // never touched
constexpr int kStrings = 24;                   // ids s0..s23 in every locale
std::wstring LocaleText(const wchar_t* locale, int i);  // "EN:s<i> ..." / "FR:s<i> ..."
std::string LocaleXml(const wchar_t* locale, bool inheritsEn);
std::string ConfigXml(int n);
constexpr int kConfigs = 4;  // conf\good0.xml .. good3.xml, and conf\bad.xml
}  // namespace names

}  // namespace soak

#endif  // OX_TESTS_SOAK_SOAK_H
