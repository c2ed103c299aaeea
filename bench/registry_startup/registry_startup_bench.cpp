// The start-up registry step on a registry of 1,000 classes in 100 libraries:
// the fast path (reading the cached "runtime.xml") against the merge path
// (merging "default.oxreg" of the same content and writing "runtime.xml"),
// both through LoadRuntimeRegistry in this process; and the fast path against
// RapidXML reading and parsing the same "runtime.xml" in place.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rapidxml.hpp>

#include "BenchTiming.h"
#include "WarmRapidXml.h"
#include "base/DocumentIO.h"
#include "base/XParamModule.h"
#include "core/StartupRegistry.h"
#include "registry/RegistryDocuments.h"

namespace {

using oxbench::Best;
using oxbench::BestTimed;
using oxbench::Seconds;

const int kLibraries = 100;
const int kClassesPerLibrary = 10;
const int kDispatchesPerLibrary = 2;

GUID MakeGuid(unsigned long kind, unsigned long n) {
  GUID g = {0x0B5E0000 | kind, static_cast<unsigned short>(n >> 16), static_cast<unsigned short>(n),
            {0x80, 0, 0, 0, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)}};
  return g;
}

std::vector<oxcore::TypeLibDesc> MakeRegistry() {
  std::vector<oxcore::TypeLibDesc> list;
  unsigned long classNo = 0, dispatchNo = 0;
  for (int l = 0; l < kLibraries; ++l) {
    oxcore::TypeLibDesc lib;
    lib.file = L"component" + std::to_wstring(l) + L".dll";
    lib.path = L"modules\\part" + std::to_wstring(l % 10) + L"\\" + lib.file;
    lib.name = L"ComponentLib" + std::to_wstring(l);
    lib.guid = MakeGuid(1, static_cast<unsigned long>(l));
    lib.doc = L"Component library " + std::to_wstring(l);
    lib.majorver = 1;
    lib.minorver = static_cast<unsigned short>(l % 5);
    for (int c = 0; c < kClassesPerLibrary; ++c) {
      oxcore::TypeDesc t;
      t.guid = MakeGuid(2, classNo++);
      t.name = L"Class" + std::to_wstring(classNo);
      t.doc = L"A component class";
      lib.coclasses.push_back(t);
    }
    for (int d = 0; d < kDispatchesPerLibrary; ++d) {
      oxcore::TypeDesc t;
      t.guid = MakeGuid(3, dispatchNo++);
      t.name = L"IEvents" + std::to_wstring(dispatchNo);
      lib.dispatches.push_back(t);
    }
    list.push_back(lib);
  }
  return list;
}

std::wstring MakeTempDirectory() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"oxbench_startup_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// RapidXML's share of a start-up: the file read into memory and parsed in
// place, nothing built from it. Answers the number of top-level children.
// `warm`: one document for every call, its pool blocks kept between parses,
// and the file read into the memory of the previous read (as xparam.dll
// keeps the blocks of dead trees and its file buffer); otherwise a new
// document with its default allocator and a new buffer, as RapidXML is
// commonly used.
size_t RapidXmlReadFile(const std::wstring& path, bool warm) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size;
  static std::vector<char> keptText;
  std::vector<char> freshText;
  std::vector<char>& text = warm ? keptText : freshText;
  DWORD got = 0;
  bool ok = GetFileSizeEx(f, &size) != 0;
  if (ok) {
    text.resize(static_cast<size_t>(size.QuadPart) + 1);
    ok = ReadFile(f, text.data(), static_cast<DWORD>(size.QuadPart), &got, nullptr) && got == size.QuadPart;
  }
  CloseHandle(f);
  if (!ok) return 0;
  text.back() = '\0';  // a kept buffer holds the previous parse's cuts
  size_t n = 0;
  auto count = [&](rapidxml::xml_document<char>* xml) {
    xml->parse<rapidxml::parse_default>(text.data());
    for (auto* c = xml->first_node() ? xml->first_node()->first_node() : nullptr; c; c = c->next_sibling()) ++n;
  };
  if (!warm) {
    rapidxml::xml_document<char> xml;
    count(&xml);
    return n;
  }
  static rapidxml::xml_document<char>* const kept = [] {
    auto* document = new rapidxml::xml_document<char>();
    oxbench::UseWarmMemory(document);
    return document;
  }();
  count(kept);
  kept->clear();
  return n;
}

}  // namespace

// "--repeat N": the fast path alone, N times, for a sampling profiler.
int main(int argc, char** argv) {
  const int repeat = argc > 2 && std::strcmp(argv[1], "--repeat") == 0 ? std::atoi(argv[2]) : 0;
  if (!oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)) {
    std::printf("xparam.dll must lie beside the benchmark\n");
    return 1;
  }
  const std::wstring dir = MakeTempDirectory();
  const std::wstring defaultPath = dir + L"default.oxreg";
  const std::wstring runtimePath = dir + L"runtime.xml";

  // Both documents describe the same registry.
  if (!oxcore::WriteRegFile(defaultPath, MakeRegistry())) {
    std::printf("cannot write %ls\n", defaultPath.c_str());
    return 1;
  }
  {
    oxcore::CComRuntime merged;
    oxcore::MergeRegFiles(&merged, {defaultPath});
    if (merged.coclasses.size() != static_cast<size_t>(kLibraries * kClassesPerLibrary) ||
        !oxcore::WriteRuntimeFile(runtimePath, merged)) {
      std::printf("cannot prepare %ls\n", runtimePath.c_str());
      return 1;
    }
  }

  oxcore::RuntimeOptions cached;             // a usable "runtime.xml" is read alone
  oxcore::RuntimeOptions rebuild;            // "runtime.xml" ignored: merge and write it anew
  rebuild.RebuildRuntime = true;
  size_t classes = 0;
  bool ok = true;
  // A start-up ends with the registry built; it lives on with the process,
  // so dropping it is not timed.
  std::unique_ptr<oxcore::CComRuntime> runtime;
  auto none = [] {};
  auto drop = [&] { runtime.reset(); };
  auto run = [&](const oxcore::RuntimeOptions& options) {
    ok = oxcore::LoadRuntimeRegistry(&runtime, options, dir) && ok;
    classes = runtime ? runtime->coclasses.size() : 0;
  };

  if (repeat > 0) {
    for (int i = 0; i < repeat; ++i) {
      run(cached);
      drop();
    }
    std::printf("%d fast-path starts, %zu classes\n", repeat, classes);
    return ok ? 0 : 1;
  }
  // Reading a file under Wine costs server round trips whose time varies from
  // run to run: the three are measured in turn, many times, and each keeps
  // its best, so that all see the same conditions.
  const int kRounds = 25;
  double fast = 1e300, dropped = 1e300, rapid = 1e300, rapidWarm = 1e300, treeOnly = 1e300;
  size_t rapidChildren = 0;
  for (int i = 0; i < kRounds; ++i) {
    fast = std::min(fast, Seconds([&] { run(cached); }));
    // Dropping it is not part of a start-up, but shows what dies with it
    // (a lock's deletion once cost a Wine server round trip each).
    dropped = std::min(dropped, Seconds(drop));
    rapid = std::min(rapid, Seconds([&] { rapidChildren = RapidXmlReadFile(runtimePath, false); }));
    rapidWarm = std::min(rapidWarm, Seconds([&] { RapidXmlReadFile(runtimePath, true); }));
    // The fast path's first step alone: "runtime.xml" read into a tree.
    treeOnly = std::min(treeOnly, Seconds([&] {
                          oxcore::doc::Document document;
                          ok = document.Load(runtimePath) && ok;
                        }));
  }
  size_t fastClasses = classes;
  double merge = BestTimed(none, [&] { run(rebuild); }, drop);
  size_t mergeClasses = classes;
  // The merge alone, without writing "runtime.xml".
  double mergeOnly = Best([&] {
    oxcore::CComRuntime runtime;
    oxcore::MergeRegFiles(&runtime, {defaultPath});
  });

  std::printf("Start-up registry, %d libraries, %d classes, %d dispatch interfaces\n", kLibraries,
              kLibraries * kClassesPerLibrary, kLibraries * kDispatchesPerLibrary);
  std::printf("  runtime.xml read (fast path):               %8.2f ms  (%zu classes)\n", fast * 1e3, fastClasses);
  std::printf("  the registry read so dropped:                %8.2f ms\n", dropped * 1e3);
  std::printf("  default.oxreg merged, runtime.xml written:  %8.2f ms  (%zu classes)\n", merge * 1e3, mergeClasses);
  std::printf("    of which the merge alone:                 %8.2f ms\n", mergeOnly * 1e3);
  std::printf("  ratio merge path / fast path: %.2f\n", fast > 0 ? merge / fast : 0.0);
  std::printf("  runtime.xml read and parsed in place by RapidXML: %.2f ms (%zu top-level children)\n", rapid * 1e3,
              rapidChildren);
  std::printf("    with its pool memory kept between parses:   %.2f ms\n", rapidWarm * 1e3);
  std::printf("  ratio fast path / RapidXML: %.2f, with its memory kept %.2f (target <= 3.0)\n",
              rapid > 0 ? fast / rapid : 0.0, rapidWarm > 0 ? fast / rapidWarm : 0.0);
  std::printf("    of which runtime.xml read into a tree:    %8.2f ms, ratio to RapidXML %.2f\n", treeOnly * 1e3,
              rapid > 0 ? treeOnly / rapid : 0.0);

  DeleteFileW(runtimePath.c_str());
  DeleteFileW(defaultPath.c_str());
  RemoveDirectoryW(dir.c_str());
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
  if (!ok) {
    std::printf("a run failed to fill the registry\n");
    return 1;
  }
  return 0;
}
