// OxGetInstance of an existing named instance against the least a shared
// table can do: a std::map lookup under a mutex plus QueryInterface. Both
// tables hold the same objects under the same 64 classes x 16 names.
#include <windows.h>
#include <oleauto.h>
#include <oleidl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BenchTiming.h"
#include "base/GuidOrder.h"
#include "comkit/Object.h"
#include "instances/InstanceMapping.h"

namespace {

using oxbench::Best;

class CThing : public comkit::ObjectBase, public IPersist {
 public:
  COMKIT_INTERFACES(CThing)
    COMKIT_INTERFACE(IPersist)
  COMKIT_END_INTERFACES()
  virtual ~CThing() = default;
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
};

// Ignores the class id and the outer object, so all 64 class ids give the same kind of object and
// differ only as table keys.
HRESULT CreateThing(CLSID*, IUnknown*, IID* iid, void** ppv) {
  return comkit::Object<CThing>::Create(nullptr, *iid, ppv);
}

// Only the first field varies: class 5 starts with 0x5A1E0005.
CLSID ClassNumber(int i) {
  CLSID clsid = {0x5A1E0000u + static_cast<unsigned>(i), 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  return clsid;
}

struct Key {
  CLSID clsid;
  std::wstring name;
  // Orders by the raw bytes of the class id and looks at the name only when those are equal. This
  // is not numeric GUID order, but a map only needs a consistent one.
  bool operator<(const Key& o) const {
    int c = std::memcmp(&clsid, &o.clsid, sizeof(CLSID));
    return c != 0 ? c < 0 : name < o.name;
  }
};

}  // namespace

int main() {
  const int kClasses = 64, kNames = 16, kRounds = 200000;
  oxcore::CInstanceMapping table(&CreateThing);
  std::map<Key, IUnknown*> baseline;
  std::mutex baselineLock;

  std::vector<CLSID> classes;
  std::vector<BSTR> names;
  for (int c = 0; c < kClasses; ++c) classes.push_back(ClassNumber(c));
  for (int n = 0; n < kNames; ++n) names.push_back(SysAllocString((L"instance." + std::to_wstring(n)).c_str()));
  IID unknown = IID_IUnknown, persist = IID_IPersist;
  for (CLSID& clsid : classes) {
    for (BSTR name : names) {
      IUnknown* object = nullptr;
      // Requests all 64 x 16 = 1024 pairs before any timing, so the timed loops ask only for pairs
      // requested before.
      if (FAILED(table.OxGetInstance(&clsid, name, &unknown, reinterpret_cast<void**>(&object)))) {
        std::printf("could not fill the table\n");
        return 1;
      }
      baseline[Key{clsid, name}] = object;  // keeps the reference get handed out
    }
  }

  unsigned long sink = 0;
  double tableTime = Best([&] {
    for (int r = 0; r < kRounds; ++r) {
      IPersist* p = nullptr;
      // The class changes every round and the name every 64 rounds: r = 200 gives class 8 and name
      // 3, and r = 1024 starts over at class 0, name 0.
      table.OxGetInstance(&classes[r % kClasses], names[(r / kClasses) % kNames], &persist, reinterpret_cast<void**>(&p));
      sink += p->Release();
    }
  });
  double mapTime = Best([&] {
    for (int r = 0; r < kRounds; ++r) {
      IPersist* p = nullptr;
      {
        std::lock_guard<std::mutex> lock(baselineLock);
        // The result needs no check against end(), since the fill loop inserted every pair.
        // Building the Key, with its string copy of the name, counts as part of the lookup.
        // QueryInterface takes its reference under the lock, as a shared table must if entries
        // could be dropped meanwhile.
        auto it = baseline.find(Key{classes[r % kClasses], names[(r / kClasses) % kNames]});
        it->second->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&p));
      }
      sink += p->Release();
    }
  });

  std::printf("OxGetInstance of an existing instance (%d classes x %d names, %d lookups)\n", kClasses, kNames,
              kRounds);
  std::printf("  instance table         %8.1f ns per lookup\n", tableTime * 1e9 / kRounds);
  std::printf("  map + mutex + QI       %8.1f ns per lookup\n", mapTime * 1e9 / kRounds);
  std::printf("  ratio                  %8.2fx (target: within 3x)\n", tableTime / mapTime);

  // Gives back the references the fill loop kept; until here they hold each object's count above
  // zero, so the Release calls in the timed loops add nonzero values to sink.
  for (auto& entry : baseline) entry.second->Release();
  for (BSTR name : names) SysFreeString(name);
  // Using sink here keeps the summed results observable. The exit code does not depend on whether
  // the ratio met its target.
  return sink == 0 ? 2 : 0;
}
