// AlwaysFails: its creation answers E_ACCESSDENIED whether or not a core
// runs, so oxreg why must report the object step as broken even after it
// tried again inside the directory's core.
#include <windows.h>

#include "WhyProbe.h"
#include "comkit/ClassFactory.h"
#include "comkit/Module.h"
#include "comkit/Object.h"

namespace {

class CAlwaysFails : public comkit::ObjectBase, public IApplication {
 public:
  COMKIT_INTERFACES(CAlwaysFails)
    COMKIT_INTERFACE(IApplication)
  COMKIT_END_INTERFACES()
  virtual ~CAlwaysFails() = default;
  HRESULT FinalConstruct() { return E_ACCESSDENIED; }
  STDMETHODIMP Run() override { return S_OK; }
};

comkit::ClassFactory g_factory(&comkit::CreatorFor<CAlwaysFails>);
const comkit::ClassEntry g_classes[] = {{&CLSID_AlwaysFails, &g_factory}, {nullptr, nullptr}};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return comkit::Module::Attach(instance);
  if (reason == DLL_PROCESS_DETACH) comkit::Module::Detach();
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return comkit::GetClassObjectFromTable(g_classes, clsid, iid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return comkit::Module::LockCount() == 0 ? S_OK : S_FALSE; }
