/*
 * Counts the holders of two separate xparam.dll bindings: the first hold binds, the last release
 * unbinds. Counting runs under one mutex, while readers fetch the interface from an atomic pointer
 * without it. XParamHolds remembers which holds its owner really took.
 */
#include "base/XParamModule.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "base/ModuleBinding.h"

namespace oxcore {
namespace {

struct Binding {
  // Under g_mutex.
  ModuleBinding<xparam::ModuleInterface> bound;
  unsigned holders = 0;
  // Read without the lock; set only while bound holds that interface.
  std::atomic<xparam::ModuleInterface*> published{nullptr};
};

std::mutex g_mutex;  // Init/Uninit of several cores may meet here
Binding g_bindings[2];

Binding& Of(XParamBindingKind kind) { return g_bindings[kind == XParamBindingKind::kPrimary ? 0 : 1]; }

}  // namespace

bool BindXParam(XParamBindingKind kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Binding& b = Of(kind);
  if (b.holders == 0) {
    if (!b.bound.Bind(L"xparam.dll")) return false;
    b.published.store(b.bound.Module());
  }
  ++b.holders;
  return true;
}

void ReleaseXParam(XParamBindingKind kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Binding& b = Of(kind);
  // Testing for zero first keeps an unmatched release from wrapping the unsigned count. With two
  // holders, the first release goes from 2 to 1 and returns; the second reaches 0 and unbinds.
  if (b.holders == 0 || --b.holders > 0) return;
  b.published.store(nullptr);
  b.bound.Release(kind == XParamBindingKind::kDocuments);
}

xparam::ModuleInterface* XParamModule(XParamBindingKind kind) { return Of(kind).published.load(); }

bool XParamHolds::Take() {
  // A hold already taken is skipped, so repeated calls count once, and a later call retries a
  // document binding that failed.
  if (!primary_) primary_ = BindXParam(XParamBindingKind::kPrimary);
  if (!primary_) return false;
  if (!documents_) documents_ = BindXParam(XParamBindingKind::kDocuments);
  return true;
}

void XParamHolds::Release() {
  if (documents_) ReleaseXParam(XParamBindingKind::kDocuments);
  documents_ = false;
  if (primary_) ReleaseXParam(XParamBindingKind::kPrimary);
  primary_ = false;
}

}  // namespace oxcore
