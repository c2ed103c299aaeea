/*
 * Runs the library from several threads at once and checks what comes out. Worker threads do not
 * assert; where they check something they add to an atomic counter, which the main thread compares
 * with zero after joining them. In the first two tests each thread works on trees and readers of
 * its own, while the last two share nodes between threads and judge the reference counts left at
 * the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace xptest {
namespace {

TEST(Concurrency, ThreadsBuildCloneWriteAndParseTheirOwnTrees) {
  const int threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      for (int round = 0; round < 20; ++round) {
        NodePtr root = NewNode(L"root");
        for (int i = 0; i < 50; ++i) {
          NodePtr c = AddChild(root, L"item");
          // The value carries the thread number: thread 3 writes 3000 to 3049, so no two threads'
          // trees hold the same numbers.
          c->SetInt(t * 1000 + i);
          AddChild(c, L"label")->SetString(L"text \u00e9", -1);
        }
        NodePtr copy;
        if (!root->Clone(copy.Receive())) ++failures;
        bool ok = false;
        std::wstring xml = ToXml(copy, L"\t", L"\n", &ok);
        NodePtr back = ParseRoot(xml);
        // Comparing with the original root instead of the copy puts cloning, writing and parsing
        // under one check.
        if (!ok || !back || !SameTree(root, back)) ++failures;
        if (ToXmlThroughTarget(copy, L"\t", L"\n", &ok) != xml || !ok) ++failures;
        xparam::ModuleInterface* m = nullptr;
        if (!Dll().get(&m) || !Dll().free(&m)) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Whole-file reads hand one kept block from read to read: threads loading
// files of different sizes at once must each read their own file whole.
TEST(Concurrency, ThreadsLoadingFilesOfDifferentSizesEachReadTheirOwn) {
  const int threads = 6;
  const std::wstring dir = TempDir();
  std::vector<std::wstring> paths;
  std::vector<size_t> counts;
  for (int t = 0; t < threads; ++t) {
    NodePtr root = NewNode(L"file");
    // Sizes from a few hundred bytes to some hundred kilobytes.
    const size_t n = size_t(4) << (2 * t);
    // The value carries the file number: file 2 has 64 items, valued 200000 to 200063. The largest
    // file has 4096 items, so the ranges never overlap.
    for (size_t i = 0; i < n; ++i) AddChild(root, L"item")->SetInt(static_cast<int>(t * 100000 + i));
    paths.push_back(dir + L"load" + std::to_wstring(t) + L".xml");
    counts.push_back(n);
    xparam::DocWriter* w = Module()->CreateDocWriter();
    ASSERT_TRUE(w->WriteFile(root.Get(), paths.back().c_str(), L"", L"\n", nullptr));
    w->Destroy();
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      xparam::DocReader* r = Module()->CreateDocReader();
      for (int round = 0; round < 40; ++round) {
        // Each thread walks all files, starting at its own.
        const int f = (t + round) % threads;
        NodePtr doc, root, last;
        // The chain stops at the first failure, so no call goes through a pointer that an earlier
        // step left empty.
        if (!r->LoadFile(paths[f].c_str()) || !r->GetDocument(doc.Receive()) || !doc->GetHeadChild(root.Receive()) ||
            root->GetChildrenCount() != static_cast<int>(counts[f]) || !root->GetLastChild(last.Receive())) {
          ++failures;
          continue;
        }
        int value = -1;
        // Together with the child count, the last value proves that the right file was read to its
        // end: file 1 has 16 items and must end with 100015.
        if (!last->GetInt(&value) || value != static_cast<int>(f * 100000 + counts[f] - 1)) ++failures;
      }
      r->Destroy();
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(0, failures.load());
  for (const std::wstring& p : paths) DeleteFileW(p.c_str());
}

TEST(Concurrency, SharedNodesSurviveConcurrentAddRefAndRelease) {
  NodePtr root = NewNode(L"shared");
  NodePtr child = AddChild(root, L"child");
  child->SetString(L"shared text", -1);
  const int threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // Each pass takes two references on root and one on child, and drops them when the pass
        // ends.
        NodePtr a(root.Get());
        NodePtr b(child.Get());
        NodePtr copy = a;
        if (i % 100 == 0) {
          // Reading shared data concurrently is safe; holders are counted too.
          const wchar_t* text = nullptr;
          int length = 0;
          xparam::Holder holder;
          if (!b->GetString(&text, &length, &holder) || std::wstring(text, length) != L"shared text") ++failures;
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  // AddRef returns the new count, so 2 means that root alone held the node before the call. A lost
  // or doubled update in the threads would show here. The Release below undoes the probe.
  EXPECT_EQ(root->AddRef(), 2u);
  EXPECT_EQ(root->Release(), 1u);
  EXPECT_EQ(child->AddRef(), 3u);  // ours and the parent's
  EXPECT_EQ(child->Release(), 2u);
}

TEST(Concurrency, LastReleaseOnAnotherThreadDestroysTheTreeOnce) {
  CountingDispatch object;
  for (int round = 0; round < 50; ++round) {
    NodePtr root = NewNode(L"r");
    for (int i = 0; i < 100; ++i) AddChild(root, L"c");
    NodePtr last;
    root->GetLastChild(last.Receive());
    AddChild(last, L"held")->SetUnknown(&object);
    // This pointer would otherwise live past the check below and keep the subtree holding the
    // object alive.
    last.Reset();
    std::vector<std::thread> pool;
    std::atomic<bool> go{false};
    for (int t = 0; t < 4; ++t) {
      // The reference is taken here, before the thread starts, so each worker owns one whenever it
      // gets to run.
      NodePtr mine = root;
      pool.emplace_back([mine, &go]() mutable {
        while (!go) std::this_thread::yield();
        mine.Reset();
      });
    }
    // Dropped while the workers still wait for go, so the last release falls to one of them and
    // not to this thread.
    root.Reset();
    go = true;
    for (auto& th : pool) th.join();
    // Whichever thread freed the tree released the stored reference exactly once.
    ASSERT_EQ(object.refs, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace xptest
