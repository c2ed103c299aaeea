// The core object as the host sees it: OxCore.dll loaded by name, the core
// taken with GetOxCore, classes taken from DllGetClassObject.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "OwnCore.h"
#include "OxCoreLib.h"
#include "TempDir.h"
#include "comkit/ComPtr.h"

namespace {

using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

class CoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    lib_ = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, lib_);
    getCore_ = reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "GetOxCore")));
    getClass_ =
        reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib_, "DllGetClassObject")));
  }

  void SetUp() override {
    // A failed load or lookup leaves these null, and each test then stops here rather than calling
    // through them.
    ASSERT_NE(nullptr, getCore_);
    ASSERT_NE(nullptr, getClass_);
    ASSERT_EQ(S_OK, getCore_(&core_));
  }
  void TearDown() override {
    if (core_) {
      // The process core outlives the test's reference, so without this its initialised state
      // would carry over, and the next test's Init would answer S_FALSE instead of S_OK.
      core_->Uninit();  // leave the process core as the next test expects it
      core_->Release();
    }
  }

  // Hands out a reference that the caller must release, or null after a recorded failure.
  IClassFactory* CoreFactory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(S_OK, getClass_(CLSID_OxCore, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    return f;
  }

  static HMODULE lib_;
  static GetOxCoreFn getCore_;
  static DllGetClassObjectFn getClass_;
  // A raw pointer owning the one reference taken in SetUp; TearDown gives it back.
  IOxCore* core_ = nullptr;
};

HMODULE CoreTest::lib_ = nullptr;
GetOxCoreFn CoreTest::getCore_ = nullptr;
DllGetClassObjectFn CoreTest::getClass_ = nullptr;

TEST_F(CoreTest, GetOxCoreHandsOutTheOneCoreWithAReferenceEach) {
  EXPECT_EQ(E_POINTER, getCore_(nullptr));
  IOxCore* second = nullptr;
  ASSERT_EQ(S_OK, getCore_(&second));
  EXPECT_EQ(core_, second);
  // Each call added a reference: dropping one leaves the core usable.
  second->Release();
  USHORT major = 0, minor = 0;
  ULONG build = 0;
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, core_->OxGetVersion(&major, &minor, &build, &text));
  SysFreeString(text);
}

// The count a COM object reports after an AddRef and its Release.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(CoreTest, GetOxCoreAddsExactlyOneReference) {
  // How many references others hold on the process core is not known here, so the test compares
  // differences with this count and not absolute numbers.
  const ULONG before = RefCount(core_);
  IOxCore* again = nullptr;
  ASSERT_EQ(S_OK, getCore_(&again));
  EXPECT_EQ(before + 1, RefCount(core_));
  IOxCore* third = nullptr;
  ASSERT_EQ(S_OK, getCore_(&third));
  EXPECT_EQ(before + 2, RefCount(core_));
  third->Release();
  again->Release();
  EXPECT_EQ(before, RefCount(core_));
}

TEST_F(CoreTest, GetOxCoreAnswersTheSameCoreBeforeAndAfterInit) {
  ASSERT_EQ(S_OK, core_->Init(nullptr));
  IOxCore* after = nullptr;
  ASSERT_EQ(S_OK, getCore_(&after));
  EXPECT_EQ(core_, after);
  after->Release();
}

TEST_F(CoreTest, OxGetVersionReportsTheRuntimeVersion) {
  USHORT major = 0, minor = 0;
  ULONG build = 0;
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, core_->OxGetVersion(&major, &minor, &build, &text));
  EXPECT_EQ(1, major);
  EXPECT_EQ(1, minor);
  EXPECT_EQ(20070626u, build);
  // The same number as above in hexadecimal: 0x013240E2 is 20070626.
  EXPECT_EQ(0x013240E2u, build);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(L"1.1.20070626", text);
  // Four characters of "1.1." and eight digits make 12, so the BSTR's length does not include a
  // terminator.
  EXPECT_EQ(12u, SysStringLen(text));
  SysFreeString(text);
}

TEST_F(CoreTest, OxGetVersionWithAnyNullOutPointerWritesNothing) {
  // Each pass leaves out one of the four pointers. With missing at 3, the three numeric slots are
  // valid and must still hold 7, so all the pointers have to be checked before the first write.
  for (int missing = 0; missing < 4; ++missing) {
    USHORT major = 7, minor = 7;
    ULONG build = 7;
    BSTR text = nullptr;
    HRESULT hr = core_->OxGetVersion(missing == 0 ? nullptr : &major, missing == 1 ? nullptr : &minor,
                                     missing == 2 ? nullptr : &build, missing == 3 ? nullptr : &text);
    EXPECT_EQ(E_POINTER, hr) << "null argument " << missing;
    EXPECT_EQ(7, major);
    EXPECT_EQ(7, minor);
    EXPECT_EQ(7u, build);
    EXPECT_EQ(nullptr, text);
  }
}

TEST_F(CoreTest, InitAndUninitFollowTheStates) {
  // Expects a core that is down at the start, which the TearDown of earlier tests provides.
  EXPECT_EQ(S_FALSE, core_->Uninit());
  // The second cycle shows that Uninit returns the core to a state from which Init works in full
  // again.
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_EQ(S_OK, core_->Init(nullptr)) << "cycle " << cycle;
    EXPECT_EQ(S_FALSE, core_->Init(nullptr));
    EXPECT_EQ(S_OK, core_->Uninit());
    EXPECT_EQ(S_FALSE, core_->Uninit());
  }
  BSTR empty = SysAllocString(L"");
  // An empty string is accepted just as null is. The core stays up here and is taken down by
  // TearDown.
  EXPECT_EQ(S_OK, core_->Init(empty));
  SysFreeString(empty);
}

TEST_F(CoreTest, ServiceGettersRefuseBadSlotsAndAbsentServices) {
  struct Case {
    const char* name;
    HRESULT (*call)(IOxCore*, void**);
  };
  const Case cases[] = {
      {"OxGetI18N", [](IOxCore* c, void** s) { return c->OxGetI18N(reinterpret_cast<II18N**>(s)); }},
      {"OxGetConfigueFileManager",
       [](IOxCore* c, void** s) { return c->OxGetConfigueFileManager(reinterpret_cast<IConfigueFileManager**>(s)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(E_POINTER, c.call(core_, nullptr));
    void* filled = reinterpret_cast<void*>(0x1234);
    // The core is not initialised in this test, so E_INVALIDARG instead of CO_E_NOTINITIALIZED
    // shows that the slot is checked before the state. A filled slot is refused and left as it
    // was, which keeps a pointer the caller still owns from being lost.
    EXPECT_EQ(E_INVALIDARG, c.call(core_, &filled));
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), filled);
    void* empty = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, c.call(core_, &empty));
    EXPECT_EQ(nullptr, empty);
  }
}

TEST_F(CoreTest, OxGetMsgBusOverwritesItsSlot) {
  EXPECT_EQ(E_POINTER, core_->OxGetMsgBus(nullptr));
  // A core that never had a bus (the process core keeps its bus after
  // Uninit, so a core of its own).
  IOxCore* fresh = nullptr;
  ASSERT_EQ(S_OK, oxtest::CreateOwnCore(&fresh));
  // The filler is never dereferenced. Unlike the getters tested above, this one does not refuse a
  // filled slot: it fails for want of a bus and sets the slot to null.
  IMsgBus* slot = reinterpret_cast<IMsgBus*>(0x1234);
  EXPECT_EQ(CO_E_NOTINITIALIZED, fresh->OxGetMsgBus(&slot));
  EXPECT_EQ(nullptr, slot);
  fresh->Release();
}

TEST_F(CoreTest, PerfLogAcceptsAnythingAndDoesNothing) {
  EXPECT_EQ(S_OK, core_->PerfLog(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  BSTR s = SysAllocString(L"module");
  EXPECT_EQ(S_OK, core_->PerfLog(s, s, s, s, s, -1));
  SysFreeString(s);
}

TEST_F(CoreTest, OxCoreClassMakesSeparateCores) {
  IClassFactory* factory = CoreFactory();
  ASSERT_NE(nullptr, factory);
  IOxCore* other = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IOxCore, reinterpret_cast<void**>(&other)));
  // The factory is released before the new core is used, so the object must not depend on it.
  factory->Release();
  EXPECT_NE(core_, other);

  // Its states are its own.
  EXPECT_EQ(S_OK, other->Init(nullptr));
  EXPECT_EQ(S_OK, core_->Init(nullptr));
  // Both cores are up at this point. Taking other down must leave core_ up, which the S_OK from
  // its own Uninit below confirms; shared state would give S_FALSE there.
  EXPECT_EQ(S_OK, other->Uninit());
  EXPECT_EQ(S_FALSE, other->Uninit());
  EXPECT_EQ(S_OK, core_->Uninit());
  EXPECT_EQ(S_OK, other->Init(nullptr));
  EXPECT_EQ(0u, other->Release());  // destroyed while initialised: nothing leaks or crashes
}

TEST_F(CoreTest, LateBoundCallsWorkWithoutARegisteredTypeLibrary) {
  ITypeLib* registered = nullptr;
  HRESULT reg = LoadRegTypeLib(LIBID_OxCoreLib, 1, 0, LOCALE_NEUTRAL, &registered);
  if (SUCCEEDED(reg)) registered->Release();
  // With a registered library the calls below could succeed through the registry and would not
  // show that the core finds its type information by itself.
  ASSERT_TRUE(FAILED(reg)) << "the type library must not be registered for this test";

  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, core_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  UINT count = 0;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);

  // A writable array, because GetIDsOfNames takes non-const strings.
  wchar_t name[] = L"oxgetversion";  // names match case-insensitively
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  EXPECT_EQ(1, id);

  USHORT major = 0, minor = 0;
  ULONG build = 0;
  // Automation passes arguments last to first: args[2] is major, args[1] is minor and args[0] is
  // build. Each is a by-reference variant pointing at a local, so its type must match that local's
  // width.
  VARIANTARG args[3];  // reverse order
  VariantInit(&args[0]);
  args[0].vt = VT_UI4 | VT_BYREF;
  args[0].pulVal = &build;
  VariantInit(&args[1]);
  args[1].vt = VT_UI2 | VT_BYREF;
  args[1].puiVal = &minor;
  VariantInit(&args[2]);
  args[2].vt = VT_UI2 | VT_BYREF;
  args[2].puiVal = &major;
  DISPPARAMS params{args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  // Only three of the method's four parameters are passed; the fourth, the version text, comes
  // back as the call's result.
  ASSERT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                   nullptr));
  EXPECT_EQ(1, major);
  EXPECT_EQ(1, minor);
  EXPECT_EQ(20070626u, build);
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_STREQ(L"1.1.20070626", result.bstrVal);
  // Frees the returned BSTR, which the caller owns.
  VariantClear(&result);

  ITypeInfo* info = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_TRUE(IsEqualGUID(IID_IOxCore, attr->guid));
  // The attributes have to be returned to the type info before it is released.
  info->ReleaseTypeAttr(attr);
  info->Release();
  // Index 0 is the only valid one, in line with the count of 1 above. The variable is merely
  // reused as an out slot, its earlier reference being already released.
  EXPECT_EQ(static_cast<HRESULT>(DISP_E_BADINDEX), dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info));
  dispatch->Release();
}

// Runs in a child process started from a folder that holds the host, the core and zorlog.dll but
// not xparam.dll, since the folder of this test's own executable is where the built one is taken
// from.
TEST(CoreStartup, InitWithoutXParamFailsAndALaterInitSucceeds) {
  oxtest::TempDir app;
  const std::wstring bin = oxtest::ExeDirectory();
  ASSERT_TRUE(oxtest::CopyBuilt(app, {L"probe_host.exe", L"OxCore.dll", L"zorlog.dll"})) << "staging failed";
  // The path of the built xparam.dll is passed in quotes because the directory may contain spaces.
  oxtest::ChildResult r =
      oxtest::RunChild(app.File(L"probe_host.exe"), L"xparam-rebind \"" + bin + L"xparam.dll\"", app.Path());
  ASSERT_TRUE(r.started);
  // Start and timeout are checked first, as the exit code and output mean little for a child that
  // did not finish.
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode) << r.output;
  auto v = r.Values();
  EXPECT_EQ("0x80004005", v["init_missing"]) << r.output;  // E_FAIL
  // S_FALSE from Uninit shows that the failed Init left the core down and not half initialised.
  EXPECT_EQ("0x00000001", v["uninit_missing"]);            // never initialised
  // Success in the same process shows that the earlier failure is not remembered; the S_FALSE
  // after it is the usual answer to a repeated Init.
  EXPECT_EQ("0x00000000", v["init_present"]);
  EXPECT_EQ("0x00000001", v["init_again"]);
  EXPECT_EQ("0x00000000", v["uninit_present"]);
}

}  // namespace
