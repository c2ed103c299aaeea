// Shared pieces of the XParam object tests: a suite fixture
// that takes the process core from OxCore.dll and binds xparam.dll through
// Init, and a counting COM object to watch references.
#ifndef OXCORE_TESTS_XPARAMOBJ_XPARAMTESTSUPPORT_H
#define OXCORE_TESTS_XPARAMOBJ_XPARAMTESTSUPPORT_H

#include <windows.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "OxCoreLib.h"
#include "comkit/Bstr.h"

namespace xpotest {

using comkit::Bstr;

using GetOxCoreFn = HRESULT(STDAPICALLTYPE*)(IOxCore**);
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The core and the class-object entry point are static, so the tests of a suite share one
// initialised core; state a test changes through core_ must be put back before the next test runs.
class XParamSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, lib);
    // Going through void* allows the cast from FARPROC to an unrelated function pointer type
    // without a compiler warning.
    auto get = reinterpret_cast<GetOxCoreFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
    getClass_ =
        reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
    ASSERT_NE(nullptr, get);
    ASSERT_NE(nullptr, getClass_);
    ASSERT_EQ(S_OK, get(&core_));
    ASSERT_EQ(S_OK, core_->Init(nullptr));
  }
  static void TearDownTestSuite() {
    // core_ stays null when setup stopped before GetOxCore succeeded, and then there is nothing to
    // undo. Uninit comes before Release because it needs the live object.
    if (core_) {
      core_->Uninit();
      core_->Release();
      core_ = nullptr;
    }
  }

  // The caller owns the returned reference. A failed creation is only recorded by EXPECT, so the
  // result may then be null.
  static IXParam* Make() {
    IXParam* x = nullptr;
    EXPECT_EQ(S_OK, core_->OxCreateXParam(&x));
    return x;
  }
  static IClassFactory* Factory(REFCLSID clsid) {
    IClassFactory* f = nullptr;
    EXPECT_EQ(S_OK, getClass_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)));
    return f;
  }
  static LONG Count(IXParam* x) {
    // Starts at -1, which cannot pass for a real count if the call fails.
    LONG n = -1;
    EXPECT_EQ(S_OK, x->GetChildrenCount(&n));
    return n;
  }
  static std::wstring Name(IXParam* x) {
    Bstr name;
    EXPECT_EQ(S_OK, x->GetName(name.Receive()));
    return name.Str();
  }

  inline static IOxCore* core_ = nullptr;
  inline static DllGetClassObjectFn getClass_ = nullptr;
};

// An IUnknown that only counts; lives on the stack of a test.
class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  // Reaching zero deletes nothing, since the object is on the stack; refs starts at 1 for the test
  // itself.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  virtual ~Counted() = default;
  LONG refs = 1;
};

}  // namespace xpotest

#endif  // OXCORE_TESTS_XPARAMOBJ_XPARAMTESTSUPPORT_H
