// The generated OxCoreLib.tlb (copied beside this executable at build time),
// checked against the tables of expected_typelib.h.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "OxCoreLib.h"
#include "expected_typelib.h"
#include "typelib_check.h"

namespace {

// Gives the folder of the running executable with its trailing separator, so a file name can be
// appended directly. The + 1 keeps the separator: "C:\t\x.exe" becomes "C:\t\". Without a
// separator find_last_of returns npos, npos + 1 wraps to 0, and the result is an empty string.
std::wstring ExeDirectory() {
  wchar_t path[MAX_PATH] = {};
  const DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, len);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Loaded once for the whole program; the tables are read-only.
ITypeLib* GeneratedLibrary() {
  // The static initialiser runs once, so a failed load is remembered as null and not retried.
  // SetUp turns that null into a failure of each test.
  static ITypeLib* lib = [] {
    ITypeLib* loaded = nullptr;
    // The cast gives both returns of the lambda the same type, which return type deduction
    // requires.
    if (FAILED(oxtlb::LoadLibraryFile(ExeDirectory() + L"OxCoreLib.tlb", &loaded))) return static_cast<ITypeLib*>(nullptr);
    return loaded;
  }();
  return lib;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so other characters
// become '_': "A.B" gives "A_B". Names that differ only in such characters would collide, and
// GoogleTest needs them unique within a suite.
std::string TestName(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) out.push_back(iswalnum(c) ? static_cast<char>(c) : '_');
  return out;
}

class GeneratedTypeLib : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so the tests use lib_ without a null check of
  // their own.
  void SetUp() override { ASSERT_NE(lib_, nullptr) << "OxCoreLib.tlb not found beside the test executable"; }
  // Borrowed from the program-wide static. Tests share it and must not release it.
  ITypeLib* lib_ = GeneratedLibrary();
};

TEST_F(GeneratedTypeLib, HasTheLibraryIdentity) { oxtlb::ExpectLibraryAttributes(lib_); }

TEST_F(GeneratedTypeLib, DescribesNothingBeyondTheTables) { oxtlb::ExpectNoUnexpectedTypes(lib_); }

TEST_F(GeneratedTypeLib, DescribesTheRecords) {
  for (const auto& record : oxtlb::Records()) oxtlb::ExpectRecord(lib_, record);
}

TEST_F(GeneratedTypeLib, LibidMatchesTheHeader) {
  // The attribute block belongs to the library and goes back through ReleaseTLibAttr. The GUID
  // comparison is non-fatal, so that release is still reached on a mismatch.
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(S_OK, lib_->GetLibAttr(&attr));
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OxCoreLib));
  lib_->ReleaseTLibAttr(attr);
}

// The address parameters of IStringClassStorage are as wide as a pointer in
// the library as well as in the header.
TEST_F(GeneratedTypeLib, StringStorageAddressesArePointerSized) {
  oxtlb::Ref<ITypeInfo> info;
  ASSERT_EQ(S_OK, lib_->GetTypeInfoOfGuid(IID_IStringClassStorage, info.Receive()));
  HREFTYPE href = 0;
  // For a dual interface, index -1 leads from the dispatch description to the vtable half, which
  // describes the parameters as the C++ methods take them.
  ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(static_cast<UINT>(-1), &href));
  oxtlb::Ref<ITypeInfo> vtbl;
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(href, vtbl.Receive()));

  // Both indexes count from zero. byPointer marks an out parameter, whose address type sits one
  // VT_PTR level down.
  struct Case {
    UINT func;
    UINT param;
    bool byPointer;
  };
  const Case cases[] = {{0, 1, true}, {1, 1, false}};  // GetObjectAddress's plAddress, AddStringObject's lAddress
  for (const Case& c : cases) {
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(S_OK, vtbl->GetFuncDesc(c.func, &fd));
    // Guards the array access below: param 1 needs at least two described parameters.
    ASSERT_GT(fd->cParams, static_cast<SHORT>(c.param));
    const TYPEDESC* td = &fd->lprgelemdescParam[c.param].tdesc;
    if (c.byPointer) {
      EXPECT_EQ(td->vt, VT_PTR);
      // The expectation above does not stop the test, so the type is tested again. lptdesc is a
      // union member that is valid for VT_PTR here and must not be followed for a plain integer.
      if (td->vt == VT_PTR) td = td->lptdesc;
    }
    // The expected width follows the test's own build: VT_I8 with 8-byte pointers, VT_I4 with
    // 4-byte ones. Library and test must therefore be built for the same bitness.
    EXPECT_EQ(td->vt, sizeof(void*) == 8 ? VT_I8 : VT_I4);
    vtbl->ReleaseFuncDesc(fd);
  }
}

// GeneratedTypeLib already derives from ::testing::Test, so WithParamInterface is added for the
// parameter alone. Each table row becomes a separate test with its own result.
class InterfaceDescription : public GeneratedTypeLib,
                             public ::testing::WithParamInterface<oxtlb::ExpectedInterface> {};

TEST_P(InterfaceDescription, MatchesTheTable) { oxtlb::ExpectInterface(lib_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(OxCoreLib, InterfaceDescription, ::testing::ValuesIn(oxtlb::Interfaces()),
                         [](const auto& info) { return TestName(info.param.name); });

class CoClassDescription : public GeneratedTypeLib, public ::testing::WithParamInterface<oxtlb::ExpectedCoClass> {};

TEST_P(CoClassDescription, MatchesTheTable) { oxtlb::ExpectCoClass(lib_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(OxCoreLib, CoClassDescription, ::testing::ValuesIn(oxtlb::CoClasses()),
                         [](const auto& info) { return TestName(info.param.name); });

// Late binding through the library reaches the C++ methods the header
// declares: a dual object dispatched by DISPID with the library's type info.
class RecordingEnum final : public IXParamEnum {
 public:
  // Keeps the type info without taking a reference, so the caller must hold it for as long as this
  // object is used.
  explicit RecordingEnum(ITypeInfo* info) : info_(info) {}

  // Hands out the pointer without AddRef, which is harmless here because the counts below are
  // constants.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IXParamEnum)) {
      *out = static_cast<IXParamEnum*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the counts are fixed and Release does not delete
  // anything.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    // The returned pointer carries a reference that the receiver releases.
    info_->AddRef();
    *out = info_;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(info_, names, count, ids);
  }
  // DispInvoke finds the method for the id in info_ and calls it through the vtable of this. The
  // pointer passed must therefore be the very interface that info_ describes, or the wrong slot
  // would be called.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                      UINT* argErr) override {
    return DispInvoke(this, info_, id, flags, params, result, excep, argErr);
  }

  STDMETHODIMP GetName(BSTR* pbstrName) override {
    last = L"GetName";
    *pbstrName = SysAllocString(L"child");
    return S_OK;
  }
  STDMETHODIMP GetValue(VARIANT* pVal) override {
    last = L"GetValue";
    V_VT(pVal) = VT_I4;
    V_I4(pVal) = 42;
    return S_OK;
  }
  STDMETHODIMP Next(VARIANT_BOOL* pbEOF) override {
    last = L"Next";
    *pbEOF = VARIANT_TRUE;
    // S_FALSE is a success code, which is why the test asks for SUCCEEDED and not for S_OK.
    return S_FALSE;
  }
  STDMETHODIMP Reset() override {
    last = L"Reset";
    return S_OK;
  }

  // Name of the method reached last. The test clears it before each call, so a stale name cannot
  // pass for a new one.
  std::wstring last;

 private:
  ITypeInfo* info_;
};

TEST_F(GeneratedTypeLib, LateBoundCallsReachTheDeclaredMethods) {
  oxtlb::Ref<ITypeInfo> dispatchInfo;
  ASSERT_EQ(S_OK, lib_->GetTypeInfoOfGuid(IID_IXParamEnum, dispatchInfo.Receive()));
  HREFTYPE href = 0;
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &href));
  oxtlb::Ref<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(href, info.Receive()));
  // Declared after info, so it is destroyed first and its borrowed pointer stays valid throughout.
  RecordingEnum object(info.Get());

  struct Case {
    const wchar_t* name;
    VARTYPE resultType;
  };
  // The result type comes from the out parameter: BSTR* gives VT_BSTR and VARIANT_BOOL* gives
  // VT_BOOL. GetValue fills a VARIANT itself, with VT_I4, and Reset has no out parameter, so the
  // result stays VT_EMPTY.
  const Case cases[] = {{L"GetName", VT_BSTR}, {L"GetValue", VT_I4}, {L"Next", VT_BOOL}, {L"Reset", VT_EMPTY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(TestName(c.name));
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, object.GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    object.last.clear();
    EXPECT_TRUE(SUCCEEDED(
        object.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr)));
    EXPECT_EQ(object.last, c.name);
    EXPECT_EQ(V_VT(&result), c.resultType);
    // Frees the BSTR that GetName allocated; for the other results there is nothing to free.
    VariantClear(&result);
  }
}

}  // namespace
