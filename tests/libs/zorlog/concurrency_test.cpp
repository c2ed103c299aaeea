// Many threads logging at once: every line whole and present, also while
// the configuration is reloaded and loggers come and go.
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace zorlog_test {
namespace {

using ZorlogConcurrency = ZorlogTest;

// The padding letter is 'a' plus the thread number, so more than 26 threads would run out of
// letters.
constexpr int kThreads = 8;
// Must stay divisible by 4, since one test logs a quarter of it per thread and computes the
// expected total from the product.
constexpr int kLinesPerThread = 2000;

// A message whose length varies a lot, so a torn write would show.
std::wstring Padding(int thread, int index) {
  return std::wstring(static_cast<size_t>((thread * 37 + index * 13) % 300), static_cast<wchar_t>(L'a' + thread));
}

// Parses "t=<thread> i=<index> <padding>", checking the padding.
bool ParseMessage(const std::string& message, int* thread, int* index) {
  if (std::sscanf(message.c_str(), "t=%d i=%d", thread, index) != 2) return false;
  // Callers use these numbers as array indexes, so they are checked before anything else uses
  // them.
  if (*thread < 0 || *thread >= kThreads || *index < 0 || *index >= kLinesPerThread) return false;
  // Rebuilding the whole message catches what sscanf lets pass, such as cut padding or extra text
  // at the end.
  std::string expected = "t=" + std::to_string(*thread) + " i=" + std::to_string(*index) + " " +
                         Utf8(Padding(*thread, *index));
  return message == expected;
}

TEST_F(ZorlogConcurrency, ManyThreadsLinesStayWholeAndComplete) {
  ASSERT_TRUE(LoadConfigText("file=stress.log\nlevel=trace\ndebugger=off\n"));
  LoggerPtr logger = MakeLogger(L"msgbus", 1);
  // Sized up front, so each thread writes its own element and nothing is reallocated while they
  // run.
  std::vector<DWORD> thread_ids(kThreads, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      thread_ids[t] = GetCurrentThreadId();
      for (int i = 0; i < kLinesPerThread; ++i) {
        if (!logger->IsLevelEnabled(zorlog::kTrace) ||
            !logger->LogF(zorlog::kTrace, L"t=%d i=%d %s", t, i, Padding(t, i).c_str()))
          failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Comes after the joins and before the file is read, so that no line is still on its way.
  module_->Flush();

  bool whole = false;
  std::vector<std::string> lines = SplitLines(ReadBytes(dir_.File(L"stress.log")), &whole);
  EXPECT_TRUE(whole);
  // 8 threads with 2000 lines each make 16000.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
  std::vector<int> next(kThreads, 0);
  int bad = 0;
  for (const std::string& text : lines) {
    Line line;
    int t = -1;
    int i = -1;
    if (!ParseLine(text, "msgbus", &line) || !ParseMessage(line.message, &t, &i) || line.level != "TRACE" ||
        line.thread_id != thread_ids[t] || i != next[t]) {
      // Reports the first five in full; the total is checked after the loop.
      if (++bad <= 5) ADD_FAILURE() << "bad line: " << text.substr(0, 120);
      continue;
    }
    // Each thread's lines appear once each, in its order.
    ++next[t];
  }
  EXPECT_EQ(bad, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLinesPerThread) << "thread " << t;
}

TEST_F(ZorlogConcurrency, TwoModulesAppendToOneFile) {
  zorlog::LogModuleInterface* second = nullptr;
  ASSERT_TRUE(library_.get()(&second));
  ASSERT_TRUE(LoadConfigText("file=both.log\nlevel=info\ndebugger=off\n"));
  // Both modules load the same configuration and therefore write to the same both.log.
  ASSERT_TRUE(second->LoadConfig(ConfigPath().c_str()));
  zorlog::Logger* loggers[2] = {module_->CreateLogger(L"one", 0), second->CreateLogger(L"one", 0)};
  ASSERT_NE(loggers[0], nullptr);
  ASSERT_NE(loggers[1], nullptr);
  std::vector<std::thread> threads;
  // Even threads log through the first module and odd ones through the second, four threads each.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread / 4; ++i)
        loggers[t % 2]->LogF(zorlog::kInfo, L"t=%d i=%d %s", t, i, Padding(t, i).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each logger goes back to the module that made it, and the second module is freed before the
  // file is read.
  module_->ReleaseLogger(loggers[0]);
  second->ReleaseLogger(loggers[1]);
  EXPECT_TRUE(library_.free()(&second));

  bool whole = false;
  std::vector<std::string> lines = SplitLines(ReadBytes(dir_.File(L"both.log")), &whole);
  EXPECT_TRUE(whole);
  // 8 threads with 500 lines each make 4000. Together with the check for duplicates below, this
  // shows that no line was lost to another's write. The order of lines is not checked here.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesPerThread / 4));
  std::set<std::pair<int, int>> seen;
  for (const std::string& text : lines) {
    Line line;
    int t = -1;
    int i = -1;
    ASSERT_TRUE(ParseLine(text, "one", &line) && ParseMessage(line.message, &t, &i)) << text.substr(0, 120);
    EXPECT_TRUE(seen.insert({t, i}).second) << text.substr(0, 120);
  }
}

TEST_F(ZorlogConcurrency, ReloadAndLoggerChurnWhileLogging) {
  // Two configurations that differ in file and level, swapped back and forth.
  ASSERT_TRUE(WriteBytes(ConfigPath(L"a.property"), "file=a.log\nlevel=trace\ndebugger=off\n"));
  ASSERT_TRUE(WriteBytes(ConfigPath(L"b.property"), "file=b.log\nlevel=debug\nlogger.churn=warn\ndebugger=off\n"));
  ASSERT_TRUE(module_->LoadConfig(ConfigPath(L"a.property").c_str()));
  LoggerPtr logger = MakeLogger(L"msgbus");
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::atomic<int> wrong{0};
  std::atomic<int> failed_loads{0};

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads / 2; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        // Just the lines LogF reports as written are counted, to be compared with the files at the
        // end.
        if (logger->LogF(zorlog::kDebug, L"t=%d i=%d %s", t, i, Padding(t, i).c_str())) written.fetch_add(1);
      }
    });
  }
  std::thread reloader([&] {
    for (int round = 0; !stop.load(); ++round) {
      const wchar_t* name = (round % 2) ? L"b.property" : L"a.property";
      if (!module_->LoadConfig(ConfigPath(name).c_str())) failed_loads.fetch_add(1);
    }
  });
  std::thread churner([&] {
    while (!stop.load()) {
      zorlog::Logger* churn = module_->CreateLogger(L"churn", 0);
      zorlog::Logger* again = module_->CreateLogger(L"churn", 0);
      // A second request for a name gives the same logger while the first is held. Each request is
      // paired with a release below.
      if (!churn || churn != again) {
        wrong.fetch_add(1);
        break;
      }
      // Both files let warn through and stop nothing above it.
      if (!churn->IsLevelEnabled(zorlog::kWarn)) wrong.fetch_add(1);
      churn->SetLevel(zorlog::kError);
      // The override holds whatever the reloader does.
      if (churn->IsLevelEnabled(zorlog::kWarn) || !churn->IsLevelEnabled(zorlog::kError)) wrong.fetch_add(1);
      // A level of -1 lifts the override, and the configured level applies again.
      churn->SetLevel(-1);
      if (!churn->IsLevelEnabled(zorlog::kWarn)) wrong.fetch_add(1);
      module_->ReleaseLogger(again);
      module_->ReleaseLogger(churn);
    }
  });
  // The writers finish before stop is set, so reloads and logger churn go on for as long as lines
  // are being written. Stopping first would leave part of the logging undisturbed.
  for (std::thread& thread : writers) thread.join();
  stop.store(true);
  reloader.join();
  churner.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed_loads.load(), 0);
  EXPECT_GT(written.load(), 0);

  // Every line that Log reported is in one of the files, whole.
  size_t total = 0;
  for (const wchar_t* file : {L"a.log", L"b.log"}) {
    bool whole = false;
    std::vector<std::string> lines = SplitLines(ReadBytes(dir_.File(file)), &whole);
    EXPECT_TRUE(whole);
    for (const std::string& text : lines) {
      Line line;
      int t = -1;
      int i = -1;
      EXPECT_TRUE(ParseLine(text, "msgbus", &line) && ParseMessage(line.message, &t, &i)) << text.substr(0, 120);
    }
    total += lines.size();
  }
  // Equality works both ways: a lost line makes the files fall short, and a line written twice or
  // reported as failed makes them exceed the count. Four writers give at most 8000.
  EXPECT_EQ(total, static_cast<size_t>(written.load()));
}

}  // namespace
}  // namespace zorlog_test
