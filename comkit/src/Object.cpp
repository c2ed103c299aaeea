#include "comkit/Object.h"

#include <cstdint>
#include <cstring>

namespace comkit {
namespace {

// Two 64-bit compares instead of a memcmp call: QueryInterface is on hot
// paths (every strong reference taken from a weak one).
inline bool SameIid(REFIID a, const IID& b) {
  std::uint64_t x[2], y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return x[0] == y[0] && x[1] == y[1];
}

}  // namespace

HRESULT QueryInterfaceTable(void* self, const InterfaceEntry* table, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!table || !table[0].iid) return E_NOINTERFACE;
  const InterfaceEntry* hit = nullptr;
  if (SameIid(iid, IID_IUnknown)) {
    hit = &table[0];
  } else {
    for (const InterfaceEntry* e = table; e->iid; ++e) {
      if (SameIid(iid, *e->iid)) {
        hit = e;
        break;
      }
    }
  }
  if (!hit) return E_NOINTERFACE;
  IUnknown* itf = reinterpret_cast<IUnknown*>(static_cast<char*>(self) + hit->offset);
  itf->AddRef();
  *ppv = itf;
  return S_OK;
}

}  // namespace comkit
