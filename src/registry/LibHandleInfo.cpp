/*
 * Loads a component library, resolves its exports by name and applies the release rule on
 * destruction. Load fills the record in one go after the required export is found, so a non-null
 * module implies a non-null DllGetClassObject. The other entry points may be null and are tested
 * before use.
 */
#include "registry/LibHandleInfo.h"

#include <new>

#include "comkit/Guard.h"

namespace oxcore {
namespace {

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::shared_ptr<LibHandleInfo> LibHandleInfo::Load(const std::wstring& path, Diagnosis* diagnosis) {
  Diagnosis ignored;
  if (!diagnosis) diagnosis = &ignored;
  *diagnosis = Diagnosis();
  // The record first: once the library is loaded nothing may fail before it
  // is owned by the record.
  std::shared_ptr<LibHandleInfo> info =
      comkit::GuardedOr(std::shared_ptr<LibHandleInfo>(), [] { return std::make_shared<LibHandleInfo>(); });
  if (!info) return nullptr;
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    // Read at once, before another API call can overwrite the thread's error code.
    diagnosis->loadError = GetLastError();
    return info;
  }
  auto getClassObject = Lookup<GetClassObjectFn>(module, "DllGetClassObject");
  if (!getClassObject) {
    diagnosis->noGetClassObject = true;
    FreeLibrary(module);
    return info;
  }
  info->module = module;
  info->DllGetClassObject = getClassObject;
  info->DllCanUnloadNow = Lookup<NoArgFn>(module, "DllCanUnloadNow");
  info->DllInitialize = Lookup<NoArgFn>(module, "DllInitialize");
  info->DllFinalize = Lookup<NoArgFn>(module, "DllFinalize");
  info->DllPreload = Lookup<NoArgFn>(module, "DllPreload");
  return info;
}

void LibHandleInfo::Initialize() {
  if (DllInitialize) DllInitialize();
}

LibHandleInfo::~LibHandleInfo() {
  // A library without DllCanUnloadNow is never asked and stays loaded. The short-circuit order
  // also keeps an empty record from calling through a null pointer.
  if (!module || !DllCanUnloadNow || DllCanUnloadNow() != S_OK) return;
  if (DllFinalize) DllFinalize();
  FreeLibrary(module);
}

}  // namespace oxcore
