// soak.exe [--seconds N]: stages an application directory and runs the soak
// there (soak.exe --child --seconds N in that directory); exit code 0 when
// the run ended cleanly without a breach. See Soak.h.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "ChildProcess.h"
#include "Fixtures.h"
#include "ProcessResources.h"
#include "Soak.h"
#include "TempDir.h"
#include "oxcore/OxTasks.h"

namespace soak {

// --- Soak ------------------------------------------------------------------

Soak::Soak(IOxCore* core, std::wstring appDir, unsigned seconds)
    : core_(core), appDir_(std::move(appDir)), seconds_(seconds) {
  core_->OxGetMsgBus(bus_.Receive());
}

// Counts each breach but prints only the first 40, so a fault that repeats cannot flood the
// output. The count still decides the result of the run. Text beyond 511 characters is cut off by
// vsnprintf.
void Soak::Breach(const char* format, ...) {
  long long n = ++breaches_;
  if (n > 40) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("BREACH: %s\n", text);
  if (n == 40) std::printf("BREACH: (further breaches counted, not printed)\n");
  // Flushed at once so that the line is not lost in the buffer if the process is terminated later.
  std::fflush(stdout);
}

// Workers call this at the top of their loop: true means do another round, false means leave the
// loop. While a pause is on, the worker parks here and holds no work of its own, which is what
// lets the controller drain the queues and compare counts.
bool Soak::Checkpoint() {
  if (stop_.load()) return false;
  if (!pause_.load()) return true;
  std::unique_lock<std::mutex> lock(m_);
  ++parked_;
  // Wakes Pause, which waits on the same condition variable for the number of parked workers to
  // reach workers_.
  cv_.notify_all();
  // Stop also ends the wait, so workers parked for the last check can leave without a Resume.
  cv_.wait(lock, [&] { return !pause_.load() || stop_.load(); });
  --parked_;
  return !stop_.load();
}

// Sleeps in slices of at most 5 ms and gives up early on a pause or stop, so that a napping worker
// reaches its checkpoint soon. The unsigned difference of tick counts stays right when
// GetTickCount wraps.
void Soak::Nap(DWORD ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < ms && !stop_.load() && !pause_.load()) Sleep(ms < 5 ? ms : 5);
}

unsigned Soak::Random() {
  // Each thread has its own state, so no lock is needed. The thread id is mixed into the seed
  // because threads that start within the same tick would otherwise draw the same sequence.
  thread_local unsigned state = GetCurrentThreadId() * 2654435761u ^ GetTickCount();
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Returns true once all workers are parked. On a timeout it returns false and leaves pause_ set,
// so the caller must still call Resume or Stop.
bool Soak::Pause(DWORD timeoutMs) {
  pause_ = true;
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return parked_.load() == workers_; });
}

void Soak::Resume() {
  // The flag changes under the mutex so that a worker which has just tested its wait condition,
  // but is not yet asleep, cannot miss the notification. Stop does the same.
  std::lock_guard<std::mutex> lock(m_);
  pause_ = false;
  cv_.notify_all();
}

void Soak::Stop() {
  std::lock_guard<std::mutex> lock(m_);
  stop_ = true;
  cv_.notify_all();
}

// Polls pred about every 2 ms on the calling thread, without pumping messages. After the timeout
// it asks once more, so a condition met during the last sleep still counts.
bool Soak::WaitFor(const std::function<bool()>& pred, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > timeoutMs) return pred();
    Sleep(2);
  }
  return true;
}

namespace {

// Bounds of growth between the sample after the warm-up and the last one.
// The system worker pool keeps as many threads as its busiest moment asked
// for, each with a few handles and its own blocks of memory outside its
// stack: the handle bound grows by kHandlesPerThread per thread more, the
// memory bound by what a thread costs (ThreadCost), and the threads have a
// bound of their own. Both grow by what a component load costs (LoadCost).
constexpr long kHandleBound = 64;
constexpr long kHandlesPerThread = 3;
constexpr long kThreadBound = 64;
// 16 MB, in bytes; the reports shift it right by 10 to show 16384 KB.
constexpr long long kMemoryBound = 16ll << 20;
// Zero: a single window more than after the warm-up is a breach.
constexpr long kWindowBound = 0;
// A released handler must be gone within this time.
constexpr DWORD kReleasedBoundMs = 10000;

// Counters of the fixtures' entry points (kept in the environment).
long FixtureCount(const wchar_t* name) {
  wchar_t buf[32];
  DWORD n = GetEnvironmentVariableW(name, buf, 32);
  // An unset variable gives 0. A result of 32 or more is the size the buffer would have needed,
  // not a text length, so buf is not parsed then.
  return (n == 0 || n >= 32) ? 0 : std::wcstol(buf, nullptr, 10);
}

// Loads of the libraries the unloader frees again and again.
long ComponentLoads() { return FixtureCount(L"FX_COUNTED_DllInitialize") + FixtureCount(L"FX_DOOMED_DllInitialize"); }

// What one load and free of a test component costs the process outside the
// runtime: each links the C++ runtime statically, and comkit's entry point
// gives back its exception pool and TLS indexes at unload, but not the
// thread records its threading support made (about 1 KB a load, and under
// 32-bit Wine about two handles, not under wine64). Measured on a copy that
// nobody else loads; the growth bounds allow this much per load made during
// the measured interval.
struct LoadCost {
  long long bytes = 0;
  double handles = 0;
};

// Averages the growth in private memory and handles over 40 cycles of load and free. If a load
// fails in the measured part, both costs are 0 and the bounds get no allowance per load.
LoadCost MeasureLoadCost(const std::wstring& dir) {
  const std::wstring path = dir + L"fx_calib.bin";
  using Entry = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // One cycle as the loader makes it: load, DllInitialize, a class object,
  // DllCanUnloadNow, DllFinalize, free.
  auto cycle = [&path]() {
    HMODULE m = LoadLibraryW(path.c_str());
    if (!m) return false;
    auto entry = [m](const char* name) { return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(m, name))); };
    auto gco = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(m, "DllGetClassObject")));
    if (Entry init = entry("DllInitialize")) init();
    IUnknown* factory = nullptr;
    if (gco && SUCCEEDED(gco(fx::fx_counted.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory)
      factory->Release();
    // The answer is ignored: the cycle frees the library in any case.
    if (Entry can = entry("DllCanUnloadNow")) can();
    if (Entry fin = entry("DllFinalize")) fin();
    FreeLibrary(m);
    return true;
  };
  // Three cycles ahead of the first reading keep one-time costs of the first loads out of the
  // average.
  for (int i = 0; i < 3; ++i) cycle();
  const long long before = static_cast<long long>(oxtest::CommittedPrivateBytes(true));
  const long handlesBefore = static_cast<long>(oxtest::OpenHandleCount());
  const int kLoads = 40;
  for (int i = 0; i < kLoads; ++i)
    if (!cycle()) return LoadCost{};
  const long long after = static_cast<long long>(oxtest::CommittedPrivateBytes(true));
  const long handlesAfter = static_cast<long>(oxtest::OpenHandleCount());
  LoadCost cost;
  // Whole bytes per load, never negative: growth of 40960 bytes over 40 loads gives 1024.
  cost.bytes = std::max(0ll, (after - before) / kLoads);
  // Kept as a fraction, since whole numbers would lose small costs: 10 handles over 40 loads give
  // 0.25, which comes to 250 over 1000 loads.
  cost.handles = std::max(0L, handlesAfter - handlesBefore) / static_cast<double>(kLoads);
  return cost;
}

// A thread that says it started and waits to be released.
struct ParkedThread {
  HANDLE release, started;
  static DWORD WINAPI Body(void* p) {
    ParkedThread* k = static_cast<ParkedThread*>(p);
    ReleaseSemaphore(k->started, 1, nullptr);
    WaitForSingleObject(k->release, INFINITE);
    return 0;
  }
};

// What a parked thread costs the process in private memory outside its
// stack (its TEB and the blocks the system gives each thread). Measured on
// threads of this process's own; the growth bound allows this much per
// thread the system pool added during the measured interval.
long long ThreadCost() {
  // Starts up to 16 threads that only wait, reads the memory while they are all alive, and divides
  // the growth by the number really created. For example, 524288 bytes over 16 threads give 32768
  // per thread.
  const int kThreads = 16;
  // Manual reset, so one SetEvent lets all the parked threads go.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE started = CreateSemaphoreW(nullptr, 0, kThreads, nullptr);
  if (!release || !started) return 0;
  ParkedThread park{release, started};
  long long before = static_cast<long long>(oxtest::CommittedPrivateBytes(true));
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE t = CreateThread(nullptr, 0, &ParkedThread::Body, &park, 0, nullptr);
    if (t) threads.push_back(t);
  }
  // Takes one count from the semaphore per created thread, so the second reading is made only
  // after each of them has run its first steps.
  for (size_t i = 0; i < threads.size(); ++i) WaitForSingleObject(started, INFINITE);
  long long after = static_cast<long long>(oxtest::CommittedPrivateBytes(true));
  SetEvent(release);
  for (HANDLE t : threads) {
    // The threads use park, a local of this function, so they must have ended before it returns.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  CloseHandle(release);
  CloseHandle(started);
  return threads.empty() ? 0 : std::max(0ll, (after - before) / static_cast<long long>(threads.size()));
}

// Threads of this process (Toolhelp snapshot).
long ThreadCount() {
  // This kind of snapshot covers the threads of the whole system whatever process id is given,
  // hence the owner test in the loop.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 e;
  // Thread32First fails unless dwSize is set beforehand.
  e.dwSize = sizeof e;
  long n = 0;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

// One reading of the process's resources. Two of these, taken with the workers parked, are
// compared at the end of the run.
struct Sample {
  long threads = 0;
  long handles = 0;
  long long memory = 0;
  long windows = 0;
  long loads = 0;
};

Sample Take() {
  Sample s;
  s.loads = ComponentLoads();
  // ThreadCount closes its snapshot handle before the handles are counted, so the reading does not
  // include it.
  s.threads = ThreadCount();
  s.handles = static_cast<long>(oxtest::OpenHandleCount());
  s.memory = static_cast<long long>(oxtest::CommittedPrivateBytes(true));
  s.windows = static_cast<long>(oxtest::OwnWindowCount());
  return s;
}

// The name is what --skip compares, the number is passed to the body. Workers that share a name
// are left out together. "activator" and "unloader" run the same function and differ by index, so
// they can be skipped separately.
const Worker kWorkers[] = {
    {"publisher", bus::Publisher, 0},        {"publisher", bus::Publisher, 1},
    {"publisher", bus::Publisher, 2},        {"churner", bus::Churner, 0},
    {"churner", bus::Churner, 1},            {"task queuer", tasks::Queuer, 0},
    {"task queuer", tasks::Queuer, 1},       {"locale switcher", services::LocaleSwitcher, 0},
    {"string reader", services::StringReader, 0}, {"string reader", services::StringReader, 1},
    {"config user", services::ConfigUser, 0}, {"config user", services::ConfigUser, 1},
    {"instance user", services::InstanceUser, 0}, {"instance user", services::InstanceUser, 1},
    {"activator", services::Activator, 0},   {"unloader", services::Activator, 1},
    {"file faults", services::FileFaults, 0}, {"library faults", services::LibraryFaults, 0},
};

// Workers left out by hand (--skip NAME, repeated), to tell parts apart.
std::vector<std::string> g_skipped;

// What the controller gathers for the report. The main thread fills in soak and the two costs
// before the controller starts, and reads the rest only after the controller has set its event, so
// there is no lock.
struct Run {
  Soak* soak;
  Sample warm, last;
  bool sampled = false;
  long releasedMax = 0;
  DWORD releasedOldest = 0;
  bool releasedReported = false;
  double seconds = 0;
  bool hung = false;
  int checks = 0;
  LoadCost loadCost;
  long long threadCost = 0;
  // With 1000 loads at 1024 bytes and 10 more threads at 32768 bytes, the bound is 16777216 +
  // 1024000 + 327680 = 18128896 bytes. A thread count that fell adds 0 rather than lowering the
  // bound.
  long long MemoryBound() const {
    return kMemoryBound + (last.loads - warm.loads) * loadCost.bytes +
           std::max(0L, last.threads - warm.threads) * threadCost;
  }
  // With 10 more threads and 1000 loads at 0.25 handles each, the bound is 64 + 30 + 250 = 344.
  // The share for loads is rounded up.
  long HandleBound() const {
    return kHandleBound + kHandlesPerThread * std::max(0L, last.threads - warm.threads) +
           static_cast<long>(std::ceil(loadCost.handles * static_cast<double>(last.loads - warm.loads)));
  }
};

// Parks the workers, drains every queue and checks the counts.
bool PauseAndDrain(Run& run) {
  Soak& s = *run.soak;
  if (!s.Pause(60000)) {
    s.Breach("%d of %zu workers did not reach their checkpoint within 60 s (a hang)", static_cast<int>(
             sizeof kWorkers / sizeof kWorkers[0]) - s.Parked(), sizeof kWorkers / sizeof kWorkers[0]);
    // Kept apart from the false result: false with hung unset means the workers are parked but a
    // queue did not drain, and the run can go on.
    run.hung = true;
    return false;
  }
  bool ok = bus::Drain(s);
  // The call stands left of && so that each part is drained even when an earlier one failed.
  ok = tasks::Drain(s) && ok;
  ok = services::Drain(s) && ok;
  ++run.checks;
  return ok;
}

void WatchReleased(Run& run) {
  long alive = 0;
  DWORD oldest = 0;
  bus::ReleasedAlive(&alive, &oldest);
  // Keeps the highest values seen over the run for the table. The breach is reported once, though
  // this is called several times a second.
  run.releasedMax = std::max(run.releasedMax, alive);
  run.releasedOldest = std::max(run.releasedOldest, oldest);
  if (oldest > kReleasedBoundMs && !run.releasedReported) {
    run.releasedReported = true;
    run.soak->Breach("a handler released by its owner is still alive after %lu ms (%ld released handlers alive)",
                     oldest, alive);
  }
}

// The controller: warm-up, a check every minute, the last check.
void Control(Run& run) {
  Soak& s = *run.soak;
  const DWORD total = s.Seconds() * 1000;
  // A tenth of the run, but at least 5 s and at most 120 s. The default 20 s gives 2 s, raised to
  // 5 s; an hour gives 360 s, cut to 120 s.
  const DWORD warmUp = std::min<DWORD>(std::max<DWORD>(5000, total / 10), 120000);
  const DWORD every = 60000;
  DWORD start = GetTickCount(), nextCheck = warmUp;
  std::vector<std::thread> threads;
  int started = 0;
  for (const Worker& w : kWorkers) {
    if (Skipped(w.name)) continue;
    // w is captured by value, while s is shared by all the workers.
    threads.emplace_back([&s, w] { w.body(s, w.index); });
    ++started;
  }
  // Pause compares the parked workers with this number, so it must count only the threads started,
  // not the skipped ones, and be set before the first check.
  s.SetWorkers(started);
  while (true) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= total) break;
    if (elapsed >= nextCheck) {
      bool first = !run.sampled;
      if (!PauseAndDrain(run)) {
        // Only a hang ends the loop. A failed drain has made its breach, and sampling continues.
        if (run.hung) break;
      }
      Sample now = Take();
      if (first) {
        // The first check supplies the sample that growth is measured from. It is taken after a
        // drain, like the last one, so that work still queued does not count as growth.
        run.warm = now;
        run.sampled = true;
      }
      long alive = 0;
      DWORD oldest = 0;
      bus::ReleasedAlive(&alive, &oldest);
      std::printf("check %d at %lu s: %ld threads, %ld handles, %lld KB private memory, %ld windows, %ld component loads; "
                  "%ld released handlers alive\n",
                  run.checks, (GetTickCount() - start) / 1000, now.threads, now.handles, now.memory >> 10, now.windows, now.loads,
                  alive);
      std::fflush(stdout);
      s.Resume();
      // Added to the planned time, not the current one, so slow checks do not shift the schedule:
      // 5 s, 65 s, 125 s and so on for a short warm-up.
      nextCheck += every;
      continue;
    }
    WatchReleased(run);
    Sleep(250);
  }
  if (!run.hung) {
    // There is no Resume after this check: the workers stay parked while the last sample is taken,
    // and Stop then releases them.
    PauseAndDrain(run);
    WatchReleased(run);
    if (!run.hung) {
      run.last = Take();
      // A run no longer than its warm-up has no earlier sample. With --seconds 3 the first check
      // would be due at 5 s, so the last sample serves as both and the growth is 0.
      if (!run.sampled) run.warm = run.last;
      run.sampled = true;
    }
  }
  run.seconds = (GetTickCount() - start) / 1000.0;
  s.Stop();
  if (run.hung) return;  // the stuck threads are left; the process ends hard
  for (auto& t : threads) t.join();
}

// The rate is printed as 0.0 when no time has passed, which avoids a division by zero.
void Row(const char* what, long long n, double seconds) {
  std::printf("  %-34s %12lld %10.1f/s\n", what, n, seconds > 0 ? n / seconds : 0.0);
}

// Only prints; CheckGrowth judges the same samples against the same bounds.
void Table(Run& run) {
  Counts& c = run.soak->counts();
  double t = run.seconds;
#ifdef _WIN64
  const char* arch = "x86_64";
#else
  const char* arch = "i686";
#endif
  std::printf("soak table (%s, %.0f s, %zu worker threads, %d checks with queues drained)\n", arch, t,
              sizeof kWorkers / sizeof kWorkers[0], run.checks);
  std::printf("  %-34s %12s %12s\n", "operation", "count", "rate");
  Row("SendMsg", c.sends, t);
  Row("PostMsg", c.posts, t);
  Row("messages stopped by a filter", c.drops, t);
  Row("deliveries to permanent receivers", c.deliveries, t);
  Row("  of which on the GUI thread", c.uiDeliveries, t);
  Row("sender notices", c.notices, t);
  Row("registrations", c.registrations, t);
  Row("unregistrations", c.unregistrations, t);
  Row("enable/disable", c.toggles, t);
  Row("handlers died registered", c.diedRegistered, t);
  Row("queue_gui_task (main window)", c.guiTasks, t);
  Row("queue_gui_task (assist window)", c.assistTasks, t);
  Row("work items", c.workItems, t);
  Row("one-shot timers", c.oneShots, t);
  Row("periodic timers", c.periodics, t);
  Row("periodic firings", c.periodicRuns, t);
  Row("tasks run (not periodic)", c.tasksRun, t);
  Row("locale switches", c.localeSwitches, t);
  Row("string lookups", c.lookups, t);
  Row("  answered by the id (broken files)", c.lookupsById, t);
  Row("readers made", c.readersMade, t);
  Row("configuration calls", c.configOps, t);
  Row("global value calls", c.globalsOps, t);
  Row("named instance rounds", c.instanceOps, t);
  Row("activations", c.activations, t);
  Row("unload runs", c.unloadRuns, t);
  std::printf("  %-34s %12s %12s\n", "faults", "injected", "answered");
  std::printf("  %-34s %12lld %12lld\n", "handlers failing or throwing", c.handlerFaults.load(), c.handlerFaults.load());
  std::printf("  %-34s %12lld %12lld\n", "tasks throwing", c.taskThrows.load(), c.taskThrows.load());
  std::printf("  %-34s %12lld %12lld\n", "components failing to serve", c.componentFaults.load(),
              c.componentFaultsAnswered.load());
  std::printf("  %-34s %12lld %12lld\n", "libraries deleted or replaced", c.libFaults.load(), c.libFaultsAnswered.load());
  std::printf("  %-34s %12lld %12lld\n", "files truncated/corrupted/missing", c.fileFaults.load(),
              c.fileFaultsAnswered.load());
  std::printf("  %-34s %12lld %12lld (effective: write refused)\n", "writes made to fail", c.writeFaults.load(),
              c.writeFaultsEffective.load());
  std::printf("  %-34s %12s %12s %10s %10s\n", "resource", "after warm-up", "at the end", "growth", "bound");
  std::printf("  %-34s %12ld %12ld %10ld %10ld\n", "threads", run.warm.threads, run.last.threads,
              run.last.threads - run.warm.threads, kThreadBound);
  std::printf("  %-34s %12ld %12ld %10ld %10ld\n", "handles", run.warm.handles, run.last.handles,
              run.last.handles - run.warm.handles, run.HandleBound());
  std::printf("  %-34s %12lld %12lld %10lld %10lld\n", "private memory, KB (no stacks)", run.warm.memory >> 10,
              run.last.memory >> 10, (run.last.memory - run.warm.memory) >> 10, run.MemoryBound() >> 10);
  std::printf("  %-34s %12ld %12ld %10ld   (bounds: %lld KB + %lld KB per load + %lld KB per thread; "
              "%ld handles + %ld per thread + %.2f per load)\n",
              "component library loads", run.warm.loads, run.last.loads, run.last.loads - run.warm.loads,
              kMemoryBound >> 10, run.loadCost.bytes >> 10, run.threadCost >> 10, kHandleBound, kHandlesPerThread,
              run.loadCost.handles);
  std::printf("  %-34s %12ld %12ld %10ld %10ld\n", "windows", run.warm.windows, run.last.windows,
              run.last.windows - run.warm.windows, kWindowBound);
  std::printf("  %-34s %12ld %12lu ms (bound %lu ms)\n", "released handlers alive (max, age)", run.releasedMax,
              run.releasedOldest, kReleasedBoundMs);
}

// Works on the stored samples alone, so what is torn down before or after it does not change the
// answer. Each bound may be reached but not passed, and a resource that shrank passes.
void CheckGrowth(Run& run) {
  Soak& s = *run.soak;
  if (!run.sampled) return;
  // The process has open handles, private memory and its two GUI windows by then, so a 0 means
  // that the counter failed, and the comparison below would prove nothing.
  if (run.warm.handles <= 0 || run.warm.memory <= 0 || run.warm.windows <= 0)
    s.Breach("a resource counter answered 0: the sample measures nothing");
  if (run.last.handles - run.warm.handles > run.HandleBound())
    s.Breach("handles grew by %ld (bound %ld)", run.last.handles - run.warm.handles, run.HandleBound());
  if (run.last.threads - run.warm.threads > kThreadBound)
    s.Breach("threads grew by %ld (bound %ld)", run.last.threads - run.warm.threads, kThreadBound);
  if (run.last.memory - run.warm.memory > run.MemoryBound())
    s.Breach("private memory grew by %lld KB (bound %lld KB)", (run.last.memory - run.warm.memory) >> 10,
             run.MemoryBound() >> 10);
  if (run.last.windows - run.warm.windows > kWindowBound)
    s.Breach("windows grew by %ld", run.last.windows - run.warm.windows);
}

std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/") + 1);
}

using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);

}  // namespace

// The child's whole run, in a fixed order: runtime, windows, setup of the three parts, cost
// measurements, the controller with this thread pumping messages, then teardown and Uninit. It
// returns 0 when passed, 1 after breaches and 3 if the runtime or its windows could not be set up.
int RunSoak(unsigned seconds) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE lib = LoadLibraryW(L"OxCore.dll");
  auto getCore = lib ? reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore"))) : nullptr;
  IOxCore* core = nullptr;
  if (!getCore || FAILED(getCore(&core)) || !core) {
    std::printf("soak: the runtime could not be had\n");
    return 3;
  }
  HRESULT hr = core->Init(nullptr);
  // Only S_OK will do; another success code such as S_FALSE also ends the run.
  if (hr != S_OK) {
    std::printf("soak: Init answered 0x%08lX\n", static_cast<unsigned long>(hr));
    return 3;
  }
  auto soak = std::make_unique<Soak>(core, OwnDirectory(), seconds);
  Soak& s = *soak;
  // Tasks sent to the main window are later checked against this id, so it must be that of the
  // thread that creates the window and pumps its messages.
  s.guiThread = GetCurrentThreadId();
  s.mainWindow = oxcore::tasks::create_main_thread_window();
  oxcore::tasks::create_assist_ui_thread();
  // The window belongs to another thread and may appear late, so it is polled for up to 60 s.
  Soak::WaitFor([&] { return (s.assistWindow = oxcore::tasks::gui_assist_hwnd()) != nullptr; }, 60000);
  if (!s.mainWindow || !s.assistWindow || !s.bus()) {
    std::printf("soak: no main window (%p), no assist window (%p) or no bus (%p)\n", static_cast<void*>(s.mainWindow),
                static_cast<void*>(s.assistWindow), static_cast<void*>(s.bus()));
    return 3;
  }
  bus::Setup(s);
  tasks::Setup(s);
  services::Setup(s);

  // This thread is the host's user-interface thread: it pumps messages
  // while the controller runs.
  Run run;
  run.soak = &s;
  // Both costs are measured before any worker runs, because the readings cover the whole process
  // and the workers' own growth would distort them.
  run.loadCost = MeasureLoadCost(OwnDirectory());
  run.threadCost = ThreadCost();
  // fx_initfails and fx_gcofails stay loaded once loaded: their loads
  // would cost as above uncounted.
  SetEnvironmentVariableW(L"FX_INITFAILS_CANUNLOAD", L"0");
  SetEnvironmentVariableW(L"FX_GCOFAILS_CANUNLOAD", L"0");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The controller needs a thread of its own: its drains post tasks to the main window and wait
  // for them, and those tasks run only while this thread pumps. Doing both on one thread would
  // block until the timeout.
  std::thread controller([&] {
    Control(run);
    SetEvent(done);
  });
  while (true) {
    DWORD w = MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
    if (w == WAIT_OBJECT_0) break;
    MSG msg;
    // Empties the queue before waiting again, since MsgWaitForMultipleObjects does not wake for
    // messages that were already seen but left in the queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (run.hung) {
    Table(run);
    std::printf("soak: FAILED (%lld breaches; a worker hung)\n", s.Breaches());
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 4);
  }
  controller.join();
  CloseHandle(done);
  // Shorter runs are spared the extra 30 s.
  if (seconds >= 120) {
    // Whether the pool's threads go once idle (information only).
    DWORD quiet = GetTickCount();
    while (GetTickCount() - quiet < 30000) {
      // The timeout of 100 ms lets the loop test the clock even when no message arrives.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    Sample idle = Take();
    std::printf("after 30 s idle with the workers stopped: %ld threads, %ld handles\n", idle.threads, idle.handles);
  }

  services::Finish(s);
  CheckGrowth(run);
  bus::Teardown(s);
  services::Teardown(s);
  // Libraries the run left idle are freed; fx_counted's DllInitialize and
  // DllFinalize calls pair up with its loads.
  core->OxFreeUnusedLibraries();
  long inits = FixtureCount(L"FX_COUNTED_DllInitialize"), finals = FixtureCount(L"FX_COUNTED_DllFinalize");
  long loaded = GetModuleHandleW(L"fx_counted.dll") ? 1 : 0;
  // The difference must be 1 while the library is loaded and 0 once it is gone: 500 and 499 calls
  // pass only with fx_counted.dll still in the process.
  if (inits - finals != loaded)
    s.Breach("fx_counted: %ld DllInitialize, %ld DllFinalize calls with %ld loaded", inits, finals, loaded);
  Table(run);
  std::fflush(stdout);

  // Uninit must return; a watchdog ends the process if it does not.
  HANDLE uninitDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Watches from a second thread because this one is inside Uninit and could not time itself out.
  std::thread watchdog([uninitDone] {
    if (WaitForSingleObject(uninitDone, 120000) != WAIT_OBJECT_0) {
      std::printf("BREACH: Uninit did not return within 120 s\nsoak: FAILED\n");
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 5);
    }
  });
  hr = core->Uninit();
  SetEvent(uninitDone);
  // Joined before the event is closed, because the watchdog waits on that handle.
  watchdog.join();
  CloseHandle(uninitDone);
  if (hr != S_OK) s.Breach("Uninit answered 0x%08lX", static_cast<unsigned long>(hr));
  // Read before the Soak object is destroyed. That object keeps the core pointer it was given, so
  // it goes before the core is released.
  long long breaches = s.Breaches();
  soak.reset();
  core->Release();
  if (breaches != 0) {
    std::printf("soak: FAILED (%lld breaches)\n", breaches);
    return 1;
  }
  std::printf("soak: passed\n");
  return 0;
}

void Skip(const std::string& name) { g_skipped.push_back(name); }
// An exact comparison, case included; a name that matches no worker leaves nothing out.
bool Skipped(const char* name) {
  for (const auto& s : g_skipped)
    if (s == name) return true;
  return false;
}

}  // namespace soak

namespace {

// The parent's part: stages a temporary directory, runs the copied program there and turns its
// outcome into 0, 1 for a failed run or 2 for failed staging. The child's output is printed only
// after RunChild returns.
int Launch(unsigned seconds, const std::wstring& skips) {
  oxtest::TempDir dir;
  std::string why;
  if (!soak::StageApplication(dir.Path(), &why)) {
    std::printf("soak: cannot stage the application directory: %s\n", why.c_str());
    return 2;
  }
  std::printf("soak: %u s in %ls\n", seconds, dir.Path().c_str());
  std::fflush(stdout);
  // The limit leaves 600 s beyond the run for setup, drains and teardown: 620 s for the default 20
  // s.
  oxtest::ChildResult r = oxtest::RunChild(dir.File(L"soak.exe"), L"--child --seconds " + std::to_wstring(seconds) + skips,
                                           dir.Path(), (seconds + 600) * 1000ul);
  std::fwrite(r.output.data(), 1, r.output.size(), stdout);
  if (!r.started) {
    std::printf("soak: FAILED: the staged program did not start\n");
    return 1;
  }
  if (r.timedOut) {
    std::printf("soak: FAILED: the run did not end within %u s\n", seconds + 600);
    return 1;
  }
  // Both signs are required, the exit code and the closing line, so a child that exits with 0
  // before reaching its end is still a failure.
  bool passed = r.output.find("soak: passed") != std::string::npos;
  if (r.exitCode != 0 || !passed) {
    std::printf("soak: FAILED (exit code %lu)\n", r.exitCode);
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned seconds = 20;
  bool child = false;
  std::wstring skips;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--child") == 0) {
      child = true;
    } else if (std::wcscmp(argv[i], L"--skip") == 0 && i + 1 < argc) {
      std::wstring w = argv[++i];
      soak::Skip(std::string(w.begin(), w.end()));
      // Rebuilt for the child's command line, in quotes because worker names such as "task queuer"
      // contain a space.
      skips += L" --skip \"" + w + L"\"";
    } else if (std::wcscmp(argv[i], L"--seconds") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, and the run then goes straight to its last check.
      seconds = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
    } else {
      std::printf("usage: soak [--seconds N] [--skip WORKER]...\n");
      return 2;
    }
  }
  if (!child) return Launch(seconds, skips);
  return soak::RunSoak(seconds);
}
