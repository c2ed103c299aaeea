// oxreg why DIR CLSID|NAME: the activation path of one class, step by step,
// as a core started in DIR would walk it, stopping at the first step that
// breaks. Library code runs under the structured-exception guard, so a
// library that faults is reported instead of ending the tool.
#include <windows.h>
#include <oleauto.h>

#include <vector>

#include "Commands.h"
#include "Console.h"
#include "DirectoryCore.h"
#include "ScanReasons.h"
#include "StartupView.h"
#include "Text.h"
#include "comkit/ComPtr.h"
#include "registry/LibHandleInfo.h"
#include "registry/ScanLibraries.h"
#include "base/SehGuard.h"

namespace oxreg {
namespace {

// One step's line: [ok], [FAIL], or the mark given (a step not judged).
void Step(bool ok, const std::string& name, const std::string& text, const char* mark = nullptr) {
  // The marks are all seven characters wide, as is the indent in Note, so step names and notes
  // line up. A given mark replaces the one ok would choose.
  Out().Line(std::string(mark ? mark : ok ? "[ok]   " : "[FAIL] ") + name + ": " + text);
}

void Note(const std::string& text) { Out().Line("       " + text); }

// Runs f under the guard; false (and the code) when a structured exception
// escaped it.
template <typename F>
bool Guarded(F&& f, DWORD* code) {
  // CallGuarded takes a plain function and a void pointer, so the callable travels by address in
  // this struct and a lambda without captures calls it. That lambda is noexcept: a C++ exception
  // leaving f would end the program, so f must not throw one.
  struct Context {
    F* f;
  } context{&f};
  return oxcore::CallGuarded([](void* c) noexcept { (*static_cast<Context*>(c)->f)(); }, &context, code);
}

// What a fresh scan of the directory, with its options, would make of the
// class: where it would be listed, or which files it passes over and why.
class HintObserver final : public oxcore::ScanObserver {
 public:
  void OnEntry(const std::wstring&, const WIN32_FIND_DATAW&) override {}
  void OnFile(const oxcore::ScanFileReport& report) override {
    // Only a listed file goes on to the rejected classes; a file passed over is recorded once with
    // its reason.
    if (report.outcome != oxcore::ScanFileReport::kListed) {
      skipped.push_back(Utf8(report.fullPath) + ": " + SkipReason(report));
      return;
    }
    for (const oxcore::RejectedClass& rejected : report.rejected)
      rejectedClasses.push_back({rejected.coclass, Utf8(report.fullPath) + ": class " + Utf8(rejected.coclass.name) +
                                                       " left out: " + ConfirmReason(rejected.outcome)});
  }
  std::vector<std::string> skipped;
  // The description is kept beside the finished sentence so that ExplainMissing can still match it
  // by CLSID or name after the scan.
  std::vector<std::pair<oxcore::TypeDesc, std::string>> rejectedClasses;
};

// Names are compared exactly, including case, as RunWhy compares them in the registry.
bool Matches(const oxcore::TypeDesc& desc, bool byGuid, const GUID& guid, const std::wstring& name) {
  return byGuid ? IsEqualGUID(desc.guid, guid) != FALSE : desc.name == name;
}

// Looks for the class in a new scan and gives the most telling answer it finds: listed now, so the
// documents are stale; found but rejected, with the reason; or not found, with the files passed
// over. Uses the directory's own options, so exclusions and confirmation apply here too.
void ExplainMissing(const StartupView& view, bool byGuid, const GUID& guid, const std::wstring& name) {
  std::vector<oxcore::TypeLibDesc> list;
  HintObserver observer;
  const oxcore::RuntimeOptions& o = view.options;
  oxcore::ScanLibraries(&list, view.directory, o.ScanDirRecursive, o.ConfirmCoClass, o.IncludeDir, o.ExcludeDir,
                        o.ExcludeFile, &observer);
  for (const oxcore::TypeLibDesc& library : list) {
    for (const oxcore::TypeDesc& coclass : library.coclasses) {
      if (!Matches(coclass, byGuid, guid, name)) continue;
      Note("a fresh scan lists it in " + Utf8(library.path) + ": the registry documents are out of date;");
      Note("delete runtime.xml and default.oxreg (or run oxreg scan and delete runtime.xml)");
      return;
    }
  }
  // Every matching rejection is printed, since the same class may turn up in more than one file.
  // One match is enough to leave out the list of skipped files, which would not explain anything
  // further.
  bool told = false;
  for (const auto& rejected : observer.rejectedClasses) {
    if (!Matches(rejected.first, byGuid, guid, name)) continue;
    Note(rejected.second);
    told = true;
  }
  if (told) return;
  Note("a fresh scan of the directory does not list it either");
  for (const std::string& line : observer.skipped) Note("scan passes over " + line);
}

// Compares what the type library declares for the class with what the object answers. False means
// that some QueryInterface failed or raised; when the type library cannot be read or does not
// describe the class, a note is printed and the result is true, because nothing spoke against the
// object.
bool CheckInterfaces(const std::wstring& file, const CLSID& clsid, IUnknown* object) {
  comkit::ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the type library without registering it on the machine.
  HRESULT hr = LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.Receive());
  if (FAILED(hr)) {
    Note("interfaces not checked: the library's type library does not load: " + ResultText(hr));
    return true;
  }
  comkit::ComPtr<ITypeInfo> coclass;
  hr = library->GetTypeInfoOfGuid(clsid, coclass.Receive());
  TYPEATTR* attr = nullptr;
  if (FAILED(hr) || FAILED(coclass->GetTypeAttr(&attr)) || !attr) {
    Note("interfaces not checked: the type library does not describe the class");
    return true;
  }
  // Copied out because the attributes are not valid after ReleaseTypeAttr; the interface's IID
  // below is copied for the same reason.
  const WORD count = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  bool allAnswered = true;
  for (UINT i = 0; i < count; ++i) {
    INT flags = 0;
    // Source interfaces are those the object calls on its listeners, so it need not answer
    // QueryInterface for them.
    if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE)) continue;  // outgoing
    HREFTYPE ref = 0;
    comkit::ComPtr<ITypeInfo> info;
    // An interface whose description cannot be resolved is left out, not counted as a failure.
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, info.Receive()))) continue;
    TYPEATTR* itfAttr = nullptr;
    if (FAILED(info->GetTypeAttr(&itfAttr)) || !itfAttr) continue;
    const IID iid = itfAttr->guid;
    info->ReleaseTypeAttr(itfAttr);
    BSTR nameText = nullptr;
    // MEMBERID_NIL asks for the name of the interface itself rather than of one of its members.
    // The name stays null if the call fails, and "?" stands in for it.
    info->GetDocumentation(MEMBERID_NIL, &nameText, nullptr, nullptr, nullptr);
    const std::string itfName = nameText ? Utf8(std::wstring(nameText, SysStringLen(nameText))) : std::string("?");
    SysFreeString(nameText);

    IUnknown* answered = nullptr;
    HRESULT qi = E_NOINTERFACE;
    DWORD code = 0;
    bool clean = Guarded([&] { qi = object->QueryInterface(iid, reinterpret_cast<void**>(&answered)); }, &code);
    // A success code with a null pointer is not taken as an answer.
    if (clean && SUCCEEDED(qi) && answered) {
      // QueryInterface added a reference, which is given back here. The interface has already
      // answered, so the outcome of this call does not change the step.
      Guarded([&] { answered->Release(); }, nullptr);
      Step(true, "interface " + itfName, GuidText(iid) + " answered");
    } else if (!clean) {
      Step(false, "interface " + itfName, "QueryInterface raised " + ExceptionText(code));
      allAnswered = false;
    } else {
      Step(false, "interface " + itfName,
           GuidText(iid) + " declared by the type library but QueryInterface answered " + ResultText(qi));
      allAnswered = false;
    }
  }
  return allAnswered;
}

// The interfaces of a created object, then the verdict; releases the object.
int Finish(const std::wstring& file, const oxcore::ComEntry& entry, IUnknown* object, const std::string& className) {
  // The interfaces are queried while the reference is still held; the object is released before
  // the verdict on either path.
  bool interfaces = CheckInterfaces(file, entry.guid, object);
  Guarded([&] { object->Release(); }, nullptr);
  if (!interfaces) {
    Out().Line("result: " + className + " does not activate: it breaks at \"interfaces\"");
    return kExitFinding;
  }
  Out().Line("result: " + className + " activates");
  return kExitOk;
}

// Takes a listed class through library entry, file, load, exports, initialisation, class object
// and object, and returns at the first failed step. Each step uses what the one before it
// produced, so their order is fixed. The result is kExitOk, kExitFinding, or kExitUndecided when
// creation failed here and no core could be started to repeat it.
int Walk(const StartupView& view, const oxcore::ComEntry& entry) {
  const std::string className = Utf8(entry.name) + " " + GuidText(entry.guid);
  // Prints the verdict and supplies the exit code, so each failure is one Step followed by a
  // return of this call.
  auto stop = [&](const std::string& step) {
    Out().Line("result: " + className + " does not activate: it breaks at \"" + step + "\"");
    return kExitFinding;
  };

  auto library = view.runtime.libraries.find(entry.libid);
  if (library == view.runtime.libraries.end()) {
    Step(false, "type library", "the class names LIBID " + GuidText(entry.libid) + ", which " + view.SourceName() +
                                    " does not list: activation answers REGDB_E_CLASSNOTREG (0x80040154)");
    return stop("type library");
  }
  const oxcore::LibInfo& info = library->second;
  Step(true, "type library", Utf8(info.name) + " " + GuidText(info.libid) + ", library \"" + Utf8(info.path) + "\"");

  // The same resolved path serves the existence check, the load and later the type library, so all
  // of them look at one file.
  const std::wstring file = view.LibraryFile(info);
  const DWORD attributes = GetFileAttributesW(file.c_str());
  // Tested ahead of the load so that a missing file is told apart from a file that is there but
  // cannot be loaded, for example because one of its imports is missing.
  if (file.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Step(false, "file", Utf8(file) + " does not exist: activation answers CO_E_DLLNOTFOUND (0x800401F8)");
    return stop("file");
  }
  Step(true, "file", Utf8(file) + " exists");

  // Libraries the component imports are looked for in its directory, as
  // they would be beside the host.
  SetDllDirectoryW(view.directory.c_str());
  std::shared_ptr<oxcore::LibHandleInfo> handle;
  oxcore::LibHandleInfo::Diagnosis diagnosis;
  DWORD code = 0;
  // Loading runs the library's DllMain, which is why it is under the guard.
  if (!Guarded([&] { handle = oxcore::LibHandleInfo::Load(file, &diagnosis); }, &code)) {
    Step(false, "load", "structured exception " + ExceptionText(code) + " while the library loaded");
    return stop("load");
  }
  if (!handle) {
    Step(false, "load", "out of memory");
    return stop("load");
  }
  // A null module alone does not prove that loading failed: when noGetClassObject is set the
  // library did load, and the break belongs to the next step. A missing import stops here with its
  // Win32 error; a DLL without the export passes "load" and stops at "DllGetClassObject".
  if (!handle->module && !diagnosis.noGetClassObject) {
    Step(false, "load", "LoadLibraryW failed: " + ErrorText(diagnosis.loadError) +
                            "; activation answers CO_E_DLLNOTFOUND (0x800401F8)");
    return stop("load");
  }
  Step(true, "load", "LoadLibraryW succeeded");
  if (diagnosis.noGetClassObject) {
    Step(false, "DllGetClassObject", "the library does not export it: activation answers CO_E_DLLNOTFOUND (0x800401F8)");
    return stop("DllGetClassObject");
  }
  // These exports are optional, so they are reported but their absence breaks nothing.
  std::string optional;
  if (handle->DllCanUnloadNow) optional += " DllCanUnloadNow";
  if (handle->DllInitialize) optional += " DllInitialize";
  if (handle->DllFinalize) optional += " DllFinalize";
  if (handle->DllPreload) optional += " DllPreload";
  Step(true, "DllGetClassObject", "exported" + (optional.empty() ? std::string() : "; also" + optional));

  // Run before the class object is requested, so that a library which prepares its factories in
  // DllInitialize is ready to answer.
  if (handle->DllInitialize) {
    if (!Guarded([&] { handle->Initialize(); }, &code)) {
      Step(false, "DllInitialize", "raised " + ExceptionText(code));
      return stop("DllInitialize");
    }
    Step(true, "DllInitialize", "returned");
  }

  IClassFactory* factory = nullptr;
  HRESULT hr = E_FAIL;
  if (!Guarded([&] { hr = handle->DllGetClassObject(entry.guid, IID_IClassFactory, reinterpret_cast<void**>(&factory)); },
               &code)) {
    Step(false, "class object", "DllGetClassObject raised " + ExceptionText(code));
    return stop("class object");
  }
  // A success code with a null factory is a failure too; it is reported as E_POINTER, since
  // printing S_OK would contradict the [FAIL] mark. The object steps below do the same.
  if (FAILED(hr) || !factory) {
    Step(false, "class object", "DllGetClassObject answered " + ResultText(FAILED(hr) ? hr : E_POINTER) +
                                    ": the library does not serve this class");
    return stop("class object");
  }
  Step(true, "class object", "DllGetClassObject handed out its IClassFactory");

  IUnknown* object = nullptr;
  bool clean = Guarded([&] { hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)); },
                       &code);
  // Released whether or not creation worked, and while the library is still loaded, because
  // Release is code inside that library.
  Guarded([&] { factory->Release(); }, nullptr);
  if (clean && SUCCEEDED(hr) && object) {
    Step(true, "object", "created");
    // The local handle stays in scope until Finish has returned, so the object is queried and
    // released while its library is still held.
    return Finish(file, entry, object, className);
  }

  // Outside a running core: a component that asks for the core's services
  // while it is made fails here and still activates in a host. The object
  // is judged again inside the directory's own core, as the runtime makes
  // it; the library is let go first, so that the core's loader loads and
  // initialises it as at any start.
  const std::string outside =
      clean ? "IClassFactory::CreateInstance answered " + ResultText(FAILED(hr) ? hr : E_POINTER)
            : "IClassFactory::CreateInstance raised " + ExceptionText(code);
  Guarded([&] { handle.reset(); }, nullptr);
  std::string whyNot;
  std::unique_ptr<DirectoryCore> core = DirectoryCore::Start(view.directory, &whyNot);
  // Without a core the failure above proves nothing about a real host, so the step is marked [?]
  // and the exit code is kExitUndecided rather than a finding.
  if (!core) {
    Step(false, "object", outside + " with no core running", "[?]    ");
    Note("a component may need the running core while it is made; this step could not be judged inside one:");
    Note(whyNot + ".");
    Note("To judge it, run the oxreg.exe staged in that directory: " + Utf8(view.directory) + "oxreg.exe why " +
         Utf8(view.directory) + " " + GuidText(entry.guid));
    Out().Line("result: " + className + ": every step up to \"object\" holds; \"object\" could not be judged");
    return kExitUndecided;
  }
  // Both still hold values from the first attempt; they are reset so that only the core's answer
  // is judged.
  object = nullptr;
  hr = E_FAIL;
  clean = Guarded([&] {
    // OxCreateInstance takes non-const pointers, hence the casts.
    hr = core->Core()->OxCreateInstance(const_cast<CLSID*>(&entry.guid), nullptr, const_cast<IID*>(&IID_IUnknown),
                                        reinterpret_cast<void**>(&object));
  }, &code);
  if (!clean) {
    Step(false, "object",
         "inside an initialised core of the directory, OxCreateInstance raised " + ExceptionText(code) +
             " (outside a core: " + outside + ")");
    return stop("object");
  }
  if (FAILED(hr) || !object) {
    Step(false, "object", "inside an initialised core of the directory, OxCreateInstance answered " +
                              ResultText(FAILED(hr) ? hr : E_POINTER) + " (outside a core: " + outside + ")");
    return stop("object");
  }
  Step(true, "object", "created inside an initialised core of the directory (outside a core, " + outside +
                           ": the class needs the running core while it is made)");
  // The core is a local that ends after this call returns, so the object is checked and released
  // while the core is still running.
  return Finish(file, entry, object, className);
}

}  // namespace

int RunWhy(const WhyArgs& args) {
  std::unique_ptr<StartupView> view = LoadStartupView(args.directory);
  GUID guid = GUID_NULL;
  // Text that is not a braced GUID is taken as a class name, and guid then plays no part in the
  // matching.
  const bool byGuid = ParseGuid(args.target, &guid);

  // With no document to look in, the class fails at "registry" whatever it is; the scan in
  // ExplainMissing then tells whether start-up would find it.
  if (view->source == StartupView::kNone) {
    Step(false, "registry", "neither runtime.xml nor default.oxreg in " + Utf8(view->directory) +
                                " gives a class; start-up would scan the directory");
    ExplainMissing(*view, byGuid, guid, args.target);
    Out().Line("result: " + Utf8(args.target) + " does not activate: it breaks at \"registry\"");
    return kExitFinding;
  }

  // Holds pointers into the view's own entries, which stay valid because the view is not changed
  // and outlives them.
  std::vector<const oxcore::ComEntry*> found;
  for (const auto& pair : view->runtime.coclasses) {
    const oxcore::ComEntry& entry = pair.second;
    if (byGuid ? IsEqualGUID(entry.guid, guid) != FALSE : entry.name == args.target) found.push_back(&entry);
  }
  if (found.empty()) {
    Step(false, "registry", Utf8(view->sourcePath) + " does not list " + (byGuid ? "CLSID " : "a class named ") +
                                Utf8(args.target) + ": activation answers REGDB_E_CLASSNOTREG (0x80040154)");
    ExplainMissing(*view, byGuid, guid, args.target);
    Out().Line("result: " + Utf8(args.target) + " does not activate: it breaks at \"registry\"");
    return kExitFinding;
  }
  // Several classes can share a name. None is picked: their CLSIDs are listed and the call counts
  // as a usage error, since the request and not the registry has to be made clearer.
  if (found.size() > 1) {
    Out().Line("oxreg why: " + std::to_string(found.size()) + " classes are named " + Utf8(args.target) +
               "; name one by its CLSID:");
    for (const oxcore::ComEntry* entry : found) Note(GuidText(entry->guid));
    return kExitUsage;
  }
  const oxcore::ComEntry& entry = *found.front();
  Step(true, "registry", Utf8(view->sourcePath) + " lists class " + Utf8(entry.name) + " " + GuidText(entry.guid));
  return Walk(*view, entry);
}

}  // namespace oxreg
