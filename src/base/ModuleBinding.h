// One binding to a library that serves its module interface through the
// export pair "GetCppModuleInterface" / "FreeCppModuleInterface" (xparam.dll
// and zorlog.dll): the library handle, the interface and the export that
// hands it back. Not locked: its owner decides who may bind and release.
#ifndef OXCORE_BASE_MODULEBINDING_H
#define OXCORE_BASE_MODULEBINDING_H

#include <windows.h>

namespace oxcore {

template <class Interface>
class ModuleBinding {
 public:
  ModuleBinding() = default;
  ModuleBinding(const ModuleBinding&) = delete;
  ModuleBinding& operator=(const ModuleBinding&) = delete;

  // Loads fileName and takes its module interface. False, with nothing
  // held or loaded, when the library, GetCppModuleInterface or the
  // interface is missing. A binding already held is released first.
  bool Bind(const wchar_t* fileName) {
    Release(true);
    HMODULE library = LoadLibraryW(fileName);
    if (!library) return false;
    auto get = Export(library, "GetCppModuleInterface");
    Interface* module = nullptr;
    if (get) get(&module);
    if (!module) {
      FreeLibrary(library);
      return false;
    }
    library_ = library;
    module_ = module;
    free_ = Export(library, "FreeCppModuleInterface");
    return true;
  }

  // Hands the interface back and, when freeLibrary, the library handle; a
  // handle left open keeps the library loaded for good, so that objects it
  // handed out never outlive their code.
  void Release(bool freeLibrary) {
    if (module_ && free_) free_(&module_);
    module_ = nullptr;
    free_ = nullptr;
    if (library_ && freeLibrary) FreeLibrary(library_);
    library_ = nullptr;
  }

  Interface* Module() const { return module_; }

 private:
  using ExportFn = bool(__stdcall*)(Interface** module);

  static ExportFn Export(HMODULE library, const char* name) {
    return reinterpret_cast<ExportFn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  }

  HMODULE library_ = nullptr;
  Interface* module_ = nullptr;
  ExportFn free_ = nullptr;
};

}  // namespace oxcore

#endif  // OXCORE_BASE_MODULEBINDING_H
