// OxRunApplication through cores of this process. The launcher takes the
// application from the process core (the one GetOxCore hands out) whichever
// core is called; runs are called on cores of the tests' own, so that each
// test starts with no run marked. The application object is put into the
// process core's instance table beforehand, so these runs do not depend on
// the component registry.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "OwnCore.h"

#include "OxCoreLib.h"
#include "TempDir.h"
#include "comkit/Bstr.h"
#include "comkit/Object.h"

namespace {

const CLSID kAppClass = {0x5D1E0F7A, 0x3C2B, 0x4A19, {0x8E, 0x6D, 0x71, 0x0B, 0x2F, 0x93, 0xC4, 0x58}};
const char kAppClassText[] = "{5D1E0F7A-3C2B-4A19-8E6D-710B2F93C458}";

std::atomic<int> g_runs{0};
std::atomic<DWORD> g_runThread{0};

class CTestApp : public comkit::ObjectBase, public IApplication {
 public:
  COMKIT_INTERFACES(CTestApp)
    COMKIT_INTERFACE(IApplication)
  COMKIT_END_INTERFACES()

  explicit CTestApp(HRESULT result) : result_(result) {}
  virtual ~CTestApp() = default;
  STDMETHODIMP Run() override {
    ++g_runs;
    g_runThread = GetCurrentThreadId();
    return result_;
  }

 private:
  HRESULT result_;
};

HRESULT GetProcessCore(IOxCore** core) {
  HMODULE lib = GetModuleHandleW(L"OxCore.dll");
  if (!lib) return E_FAIL;
  auto getCore = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
      reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
  return getCore ? getCore(core) : E_FAIL;
}

class LauncherCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, oxtest::CreateOwnCore(&core_));
    ASSERT_EQ(S_OK, core_->Init(nullptr));
    ASSERT_EQ(S_OK, GetProcessCore(&process_));
    ASSERT_EQ(S_OK, process_->Init(nullptr));
    g_runs = 0;
    g_runThread = 0;
  }
  void TearDown() override {
    if (core_) {
      core_->Uninit();
      core_->Release();
    }
    if (process_) {
      process_->Uninit();  // drops the applications of this test
      process_->Release();
    }
  }

  // Stores a test application under kAppClass and name in a core's table
  // (the process core's unless told otherwise).
  void PutApp(const wchar_t* name, HRESULT runResult, IOxCore* into = nullptr) {
    IUnknown* app = nullptr;
    ASSERT_EQ(S_OK, comkit::Object<CTestApp>::Create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&app), runResult));
    comkit::Bstr n(name);
    ASSERT_EQ(S_OK, (into ? into : process_)->OxSetInstance(const_cast<CLSID*>(&kAppClass), n, app));
    app->Release();
  }
  std::wstring Document(const std::string& name) {
    std::wstring path = dir_.File(L"application.xml");
    EXPECT_TRUE(oxtest::WriteTextFile(
        path, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application><clsid>") + kAppClassText +
                  "</clsid><name>" + name + "</name></application>"));
    return path;
  }
  HRESULT RunApp(const std::wstring& path, IOxCore* on = nullptr) {
    comkit::Bstr p(path.c_str());
    return (on ? on : core_)->OxRunApplication(p);
  }

  IOxCore* core_ = nullptr;
  IOxCore* process_ = nullptr;
  oxtest::TempDir dir_;
};


TEST_F(LauncherCoreTest, RunsTheNamedApplicationOnceOnTheCallersThread) {
  PutApp(L"main", S_OK);
  std::wstring doc = Document("main");
  EXPECT_EQ(S_OK, RunApp(doc));
  EXPECT_EQ(1, g_runs.load());
  EXPECT_EQ(GetCurrentThreadId(), g_runThread.load());
  // The object stays a named instance after the run.
  VARIANT_BOOL has = VARIANT_FALSE;
  comkit::Bstr n(L"main");
  EXPECT_EQ(S_OK, process_->OxHasInstance(const_cast<CLSID*>(&kAppClass), n, &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  // One successful run per core, also across Uninit and Init.
  EXPECT_EQ(S_FALSE, RunApp(doc));
  ASSERT_EQ(S_OK, core_->Uninit());
  ASSERT_EQ(S_OK, core_->Init(nullptr));
  EXPECT_EQ(S_FALSE, RunApp(doc));
  EXPECT_EQ(1, g_runs.load());
}

TEST_F(LauncherCoreTest, AFailingRunStillCountsAsARun) {
  PutApp(L"", E_FAIL);
  std::wstring doc = Document("");
  EXPECT_EQ(S_OK, RunApp(doc));
  EXPECT_EQ(S_FALSE, RunApp(doc));
  EXPECT_EQ(1, g_runs.load());
}

TEST_F(LauncherCoreTest, AnApplicationThatCannotBeHadIsNotMarkedAsRun) {
  PutApp(L"main", S_OK);
  struct Case {
    const char* label;
    std::wstring path;
  };
  const Case cases[] = {
      {"another name", Document("other")},
      {"missing document", dir_.File(L"missing\\application.xml")},
      {"null path", L""},
  };
  for (const Case& c : cases) {
    // Whatever activation answers for the class under the new name.
    HRESULT hr = RunApp(c.path);
    EXPECT_TRUE(FAILED(hr)) << c.label << ": 0x" << std::hex << hr;
  }
  EXPECT_EQ(0, g_runs.load());
  // Not marked: the right document still runs.
  EXPECT_EQ(S_OK, RunApp(Document("main")));
  EXPECT_EQ(1, g_runs.load());
}

TEST_F(LauncherCoreTest, AnObjectWithoutIApplicationIsAFailure) {
  IUnknown* notAnApp = nullptr;
  ASSERT_EQ(S_OK, core_->OxCreateXParam(reinterpret_cast<IXParam**>(&notAnApp)));
  comkit::Bstr n(L"x");
  ASSERT_EQ(S_OK, process_->OxSetInstance(const_cast<CLSID*>(&kAppClass), n, notAnApp));
  notAnApp->Release();
  EXPECT_EQ(E_NOINTERFACE, RunApp(Document("x")));
}

// The application comes from the process core's table whichever core is
// called; whether a run happened is the called core's own.
TEST_F(LauncherCoreTest, RunsTheProcessCoresApplicationWhicheverCoreIsCalled) {
  ASSERT_NE(process_, core_);
  PutApp(L"own", S_OK, core_);
  std::wstring doc = Document("own");
  EXPECT_TRUE(FAILED(RunApp(doc))) << "the calling core's own table is not used";
  EXPECT_EQ(0, g_runs.load());

  PutApp(L"own", S_OK);
  EXPECT_EQ(S_OK, RunApp(doc));
  EXPECT_EQ(1, g_runs.load());
  EXPECT_EQ(S_FALSE, RunApp(doc));

  // Another core, never initialised, has not run yet.
  IOxCore* other = nullptr;
  ASSERT_EQ(S_OK, oxtest::CreateOwnCore(&other));
  EXPECT_EQ(S_OK, RunApp(doc, other));
  EXPECT_EQ(S_FALSE, RunApp(doc, other));
  EXPECT_EQ(2, g_runs.load());
  other->Release();
}

}  // namespace
