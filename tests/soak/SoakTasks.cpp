// The task part: tasks sent and posted to both GUI windows, work items,
// one-shot timers and periodic timers whose tokens are dropped (some at
// once), a share of them throwing. Each task carries a record that counts
// its runs and lives as long as some copy of the task: a task that runs
// twice, a periodic task whose firings overlap or that runs again after it
// threw, and a task that is never freed are breaches.
#include <stdexcept>

#include "Soak.h"
#include "oxcore/OxTasks.h"

namespace soak {
namespace tasks {
namespace {

namespace ox = oxcore::tasks;

Soak* g_soak = nullptr;
std::atomic<long> g_records{0};   // records alive: tasks the runtime still holds
std::atomic<long> g_mustRun{0};   // one-shot tasks accepted
std::atomic<long> g_ran{0};       // one-shot tasks run (first runs)
std::atomic<long> g_guiOutstanding{0};

struct Record {
  Record() { g_records++; }
  ~Record() { g_records--; }
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<bool> threw{false};
};

// Kinds of task and what they must do.
enum Kind { kGuiSync, kGuiPosted, kAssistSync, kAssistPosted, kWork, kOneShot, kPeriodic, kKinds };

ox::Task MakeTask(Kind kind, bool throws, DWORD expectedThread) {
  auto rec = std::make_shared<Record>();
  return [rec, kind, throws, expectedThread]() {
    Soak& s = *g_soak;
    int runs = ++rec->runs;
    if (kind == kPeriodic) {
      if (rec->threw.load()) s.Breach("a periodic task ran again after it threw");
      if (++rec->running > 1) s.Breach("two firings of one periodic task ran at once");
      s.counts().periodicRuns++;
    } else {
      if (runs > 1) s.Breach("a task ran %d times", runs);
      g_ran++;
      s.counts().tasksRun++;
      if (kind == kGuiPosted || kind == kAssistPosted) g_guiOutstanding--;
    }
    if (expectedThread && GetCurrentThreadId() != expectedThread) s.Breach("a GUI task ran on another thread");
    if (throws) {
      s.counts().taskThrows++;
      if (kind == kPeriodic) {
        rec->threw = true;
        rec->running--;
      }
      throw std::runtime_error("soak task");
    }
    if (kind == kPeriodic) rec->running--;
  };
}

struct Tokens {
  std::mutex m;
  std::vector<std::pair<ox::Token, DWORD>> held;  // token, when to drop it
} g_tokens;

DWORD g_assistThread = 0;

}  // namespace

void Setup(Soak& s) {
  g_soak = &s;
  // The assist thread's id, from a task run there.
  std::atomic<DWORD> id{0};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ox::queue_gui_task(0, [&id, done] { id = GetCurrentThreadId(); SetEvent(done); }, s.assistWindow, false))
    WaitForSingleObject(done, 30000);
  CloseHandle(done);
  g_assistThread = id.load();
  if (!g_assistThread) s.Breach("setup: no task ran on the assist window");
}

bool GuiBarrier(Soak& s, HWND window) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ok = ox::queue_gui_task(0, [done] { SetEvent(done); }, window, false) &&
            WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
  if (!ok) s.Breach("a task posted to a GUI window did not run within 60 s");
  // The event stays open if the task never ran: it may still run later.
  if (ok) CloseHandle(done);
  return ok;
}

void Queuer(Soak& s, int index) {
  (void)index;
  while (s.Checkpoint()) {
    {
      std::lock_guard<std::mutex> lock(g_tokens.m);
      DWORD now = GetTickCount();
      for (size_t i = 0; i < g_tokens.held.size();) {
        if (static_cast<LONG>(now - g_tokens.held[i].second) >= 0) {
          std::swap(g_tokens.held[i], g_tokens.held.back());
          g_tokens.held.pop_back();
        } else {
          ++i;
        }
      }
    }
    if (g_guiOutstanding.load() > 400 || g_records.load() > 3000) {
      s.Nap(1);
      continue;
    }
    unsigned r = Soak::Random();
    Kind kind = static_cast<Kind>(r % kKinds);
    bool throws = (r >> 4) % 16 == 0;
    bool accepted = false;
    switch (kind) {
      case kGuiSync:
      case kGuiPosted:
      case kAssistSync:
      case kAssistPosted: {
        bool main = kind == kGuiSync || kind == kGuiPosted;
        bool sync = kind == kGuiSync || kind == kAssistSync;
        if (!sync) g_guiOutstanding++;
        g_mustRun++;
        accepted = ox::queue_gui_task(0, MakeTask(kind, throws, main ? s.guiThread : g_assistThread),
                                      main ? s.mainWindow : s.assistWindow, sync);
        if (!accepted) {
          g_mustRun--;
          if (!sync) g_guiOutstanding--;
        }
        (main ? s.counts().guiTasks : s.counts().assistTasks)++;
        break;
      }
      case kWork:
        g_mustRun++;
        accepted = ox::queue_work_task(MakeTask(kind, throws, 0), (r >> 9) & 1, (r >> 10) % 8 == 0);
        if (!accepted) g_mustRun--;
        s.counts().workItems++;
        break;
      case kOneShot:
        g_mustRun++;
        accepted = ox::queue_timer_task(MakeTask(kind, throws, 0), (r >> 9) % 20, (r >> 14) & 1, false);
        if (!accepted) g_mustRun--;
        s.counts().oneShots++;
        break;
      case kPeriodic:
      default: {
        ox::Token token = ox::queue_timerex_task(MakeTask(kPeriodic, throws, 0), 5 + (r >> 9) % 30, (r >> 15) & 1);
        accepted = static_cast<bool>(token);
        s.counts().periodics++;
        if (token && (r >> 16) % 4 != 0) {
          // Kept for a while; the others are dropped at once.
          std::lock_guard<std::mutex> lock(g_tokens.m);
          g_tokens.held.emplace_back(std::move(token), GetTickCount() + (r >> 18) % 300);
        }
        break;
      }
    }
    if (!accepted) s.Breach("a task of kind %d was refused", static_cast<int>(kind));
    if ((r >> 20) % 4 == 0) s.Nap(1);
  }
}

bool Drain(Soak& s) {
  {
    std::lock_guard<std::mutex> lock(g_tokens.m);
    g_tokens.held.clear();
  }
  bool ok = GuiBarrier(s, s.mainWindow) && GuiBarrier(s, s.assistWindow);
  if (!Soak::WaitFor([] { return g_ran.load() == g_mustRun.load() && g_records.load() == 0; }, 60000)) {
    s.Breach("tasks: %ld of %ld accepted tasks ran; %ld tasks (periodic ones included) never freed", g_ran.load(),
             g_mustRun.load(), g_records.load());
    ok = false;
  }
  return ok;
}

}  // namespace tasks
}  // namespace soak
