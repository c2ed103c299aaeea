// GetValueFromGlobalFileInfo against the least a shared key/value table can
// do: a std::map lookup under a mutex plus a new BSTR of the value. Both
// tables hold the same 1000 keys. A second pair of runs repeats both while
// another thread replaces the manager's table (and swaps the baseline's map)
// all the time. Run from the bin folder: it loads OxCore.dll.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "OxCoreLib.h"
#include "comkit/ComPtr.h"

namespace {

using oxbench::Best;

// The caller owns the returned BSTR and must free it; an empty string gives an allocated
// zero-length BSTR, not null.
BSTR Text(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

}  // namespace

int main() {
  const int kKeys = 1000, kRounds = 200000;
  HMODULE lib = LoadLibraryW(L"OxCore.dll");
  auto getCore = lib ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
                           reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")))
                     : nullptr;
  comkit::ComPtr<IOxCore> core;
  comkit::ComPtr<IConfigueFileManager> manager;
  // The order matters: each step runs only if those before it succeeded, so a missing DLL or
  // export stops here before getCore is called.
  if (!getCore || FAILED(getCore(core.Receive())) || FAILED(core->Init(nullptr)) ||
      FAILED(core->OxGetConfigueFileManager(manager.Receive()))) {
    std::printf("config_bench: OxCore.dll not usable here\n");
    return 1;
  }

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"config_bench_globals.xml";
  std::string file;
  std::map<std::wstring, std::wstring> baseline;
  std::vector<BSTR> keys;
  for (int i = 0; i < kKeys; ++i) {
    std::string key = "key" + std::to_string(i), value = "value of key " + std::to_string(i);
    // For i = 7 the id is key7 and the text after it "value of key 7"; the map gets the same pair.
    // Widening char by char works because both strings are plain ASCII.
    file += "<entry><id>" + key + "</id>" + value + "</entry>\n";
    baseline[std::wstring(key.begin(), key.end())] = std::wstring(value.begin(), value.end());
    keys.push_back(Text(std::wstring(key.begin(), key.end())));
  }
  // Share mode 0 keeps the file from being opened again until CloseHandle, so the handle has to be
  // closed before InitGlobalFileInfo.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
  CloseHandle(h);
  BSTR bpath = Text(path);
  if (manager->InitGlobalFileInfo(bpath) != S_OK) {
    std::printf("config_bench: the global file was not read\n");
    return 1;
  }

  std::mutex mutex;
  auto baselineRun = [&] {
    for (int i = 0; i < kRounds; ++i) {
      BSTR out;
      {
        std::lock_guard<std::mutex> hold(mutex);
        // find needs a std::wstring, so each lookup also pays for converting the BSTR key, and
        // does so while holding the lock.
        auto found = baseline.find(keys[i % kKeys]);
        out = Text(found != baseline.end() ? found->second : std::wstring());
      }
      SysFreeString(out);
    }
  };
  auto managerRun = [&] {
    for (int i = 0; i < kRounds; ++i) {
      BSTR out = nullptr;
      manager->GetValueFromGlobalFileInfo(keys[i % kKeys], &out);
      SysFreeString(out);
    }
  };

  double base = Best(baselineRun), mine = Best(managerRun);
  std::printf("global lookups, %d per run, best of 5\n", kRounds);
  // A best run of 0.02 s would print 0.02 / 200000 * 1e9 = 100 ns.
  std::printf("  baseline (map under a mutex)   %8.1f ns per lookup\n", base / kRounds * 1e9);
  std::printf("  GetValueFromGlobalFileInfo     %8.1f ns per lookup  (%.2fx the baseline)\n", mine / kRounds * 1e9,
              mine / base);

  // The same while the table is replaced again and again.
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // The copy holds the same pairs, so lookups find equal values before and after a swap. Making it
  // needs no lock: the main thread only reads the map and this thread alone changes it.
  // InitGlobalFileInfo runs outside the mutex, so baseline lookups wait only for the swap.
  std::thread swapper([&] {
    std::map<std::wstring, std::wstring> copy = baseline;
    while (!stop) {
      manager->InitGlobalFileInfo(bpath);
      {
        std::lock_guard<std::mutex> hold(mutex);
        baseline.swap(copy);
      }
      ++swaps;
    }
  });
  double baseSwapping = Best(baselineRun), mineSwapping = Best(managerRun);
  // The join has to come before bpath is freed, because the thread keeps passing it to
  // InitGlobalFileInfo until it sees stop.
  stop = true;
  swapper.join();
  std::printf("while another thread replaces the table (%ld replacements)\n", swaps.load());
  std::printf("  baseline (map under a mutex)   %8.1f ns per lookup\n", baseSwapping / kRounds * 1e9);
  std::printf("  GetValueFromGlobalFileInfo     %8.1f ns per lookup  (%.2fx the baseline)\n",
              mineSwapping / kRounds * 1e9, mineSwapping / baseSwapping);

  SysFreeString(bpath);
  for (BSTR k : keys) SysFreeString(k);
  DeleteFileW(path.c_str());
  // The manager is given up before Uninit, while the core is still initialised.
  manager.Reset();
  core->Uninit();
  return 0;
}
