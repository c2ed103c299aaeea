/*
 * Tests the comkit COM helpers: object creation, identity, reference counting, aggregation, class
 * tables, module locks, and the string, variant and guard wrappers. CThing is the sample object;
 * its constructor, destructor and FinalRelease update file-level variables that the tests read,
 * and g_finalConstructResult lets a test make creation fail. ComkitTest resets the counters and
 * that result before a test and checks afterwards that no CThing is left alive. Outer plays the
 * aggregating object and exposes its reference count. Objects are made either directly through
 * Object<CThing>::Create or through g_table and its factory.
 */
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comkit/Bstr.h"
#include "comkit/ClassFactory.h"
#include "comkit/ComPtr.h"
#include "comkit/Dispatch.h"
#include "comkit/Guard.h"
#include "comkit/Object.h"
#include "comkit/Variant.h"

MIDL_INTERFACE("6F1B5C22-4E0A-4C55-9A55-0B7C8F0E2A01")
IAlpha : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAlpha(int* value) = 0;
};
// Gives __uuidof its value for IAlpha under MinGW, so these numbers must match the string in
// MIDL_INTERFACE above.
__CRT_UUID_DECL(IAlpha, 0x6F1B5C22, 0x4E0A, 0x4C55, 0x9A, 0x55, 0x0B, 0x7C, 0x8F, 0x0E, 0x2A, 0x01)

MIDL_INTERFACE("6F1B5C22-4E0A-4C55-9A55-0B7C8F0E2A02")
IBeta : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetBeta(int* value) = 0;
};
__CRT_UUID_DECL(IBeta, 0x6F1B5C22, 0x4E0A, 0x4C55, 0x9A, 0x55, 0x0B, 0x7C, 0x8F, 0x0E, 0x2A, 0x02)

namespace {

const CLSID CLSID_Thing = {0x6f1b5c22, 0x4e0a, 0x4c55, {0x9a, 0x55, 0x0b, 0x7c, 0x8f, 0x0e, 0x2b, 0x01}};
// Differs from CLSID_Thing in the last byte only and has no entry in g_table, so it serves as the
// unknown class.
const CLSID CLSID_Other = {0x6f1b5c22, 0x4e0a, 0x4c55, {0x9a, 0x55, 0x0b, 0x7c, 0x8f, 0x0e, 0x2b, 0x02}};

// Atomic because the concurrent test may run the destructor and FinalRelease on a worker thread.
std::atomic<int> g_alive{0};
std::atomic<int> g_finalReleases{0};
// Written by each CThing destructor and not reset by SetUp, so a test must destroy an object
// before it reads this.
LONG g_lockCountInDestructor = -1;
// Set this before creating an object to make FinalConstruct fail; SetUp puts S_OK back for the
// next test.
HRESULT g_finalConstructResult = S_OK;

// IAlpha and IBeta each bring their own IUnknown base, so one object has several addresses and its
// identity has to come from QueryInterface. Only IAlpha is named to the error info base, which is
// why IBeta gets S_FALSE there.
class CThing : public comkit::ObjectBase,
               public IAlpha,
               public IBeta,
               public comkit::SupportErrorInfoImpl<&__uuidof(IAlpha)> {
 public:
  COMKIT_INTERFACES(CThing)
    COMKIT_INTERFACE(IAlpha)
    COMKIT_INTERFACE(IBeta)
    COMKIT_INTERFACE(ISupportErrorInfo)
  COMKIT_END_INTERFACES()

  CThing() { ++g_alive; }
  virtual ~CThing() {
    --g_alive;
    // Reads the count while the object is still being destroyed, before its base classes are torn
    // down.
    g_lockCountInDestructor = comkit::Module::LockCount();
  }
  HRESULT FinalConstruct() { return g_finalConstructResult; }
  void FinalRelease() { ++g_finalReleases; }

  STDMETHODIMP GetAlpha(int* v) override {
    *v = 1;
    return S_OK;
  }
  STDMETHODIMP GetBeta(int* v) override {
    *v = 2;
    return S_OK;
  }
  IUnknown* Controlling() const { return ControllingUnknown(); }
};

class ComkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alive = 0;
    g_finalReleases = 0;
    g_finalConstructResult = S_OK;
  }
  // Runs after the test body has ended, so references held by its local smart pointers are already
  // gone and do not count as leaks.
  void TearDown() override { EXPECT_EQ(g_alive.load(), 0) << "objects leaked"; }
};

// An outer object that counts the references its inner object forwards.
class Outer : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // inner must be the inner object's own unknown. An interface that delegates to this object
    // would send the query back here without end.
    if (inner) return inner->QueryInterface(iid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Never deletes: the object lives on the test's stack, and the count, which starts at one for
  // the test itself, is only there to be read.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  virtual ~Outer() = default;
  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST_F(ComkitTest, PlainObjectAnswersItsTableWithOneIdentity) {
  comkit::ComPtr<IAlpha> alpha;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, __uuidof(IAlpha), alpha.ReceiveVoid()));
  EXPECT_EQ(1, g_alive.load());

  comkit::ComPtr<IBeta> beta;
  ASSERT_EQ(S_OK, alpha->QueryInterface(__uuidof(IBeta), beta.ReceiveVoid()));
  int v = 0;
  beta->GetBeta(&v);
  EXPECT_EQ(2, v);

  comkit::ComPtr<IUnknown> u1, u2;
  ASSERT_EQ(S_OK, alpha->QueryInterface(IID_IUnknown, u1.ReceiveVoid()));
  ASSERT_EQ(S_OK, beta->QueryInterface(IID_IUnknown, u2.ReceiveVoid()));
  // COM requires the same IUnknown pointer from every interface of an object; callers compare
  // these pointers to tell objects apart.
  EXPECT_EQ(u1.Get(), u2.Get());

  // Starts non-null so that the null check below proves the failed query cleared the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, alpha->QueryInterface(IID_IDispatch, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, alpha->QueryInterface(IID_IUnknown, nullptr));

  alpha.Reset();
  beta.Reset();
  u1.Reset();
  // Three of the four references are gone by now, and the one in u2 must keep the object alive.
  EXPECT_EQ(1, g_alive.load());
  u2.Reset();
  EXPECT_EQ(0, g_alive.load());
  EXPECT_EQ(1, g_finalReleases.load());
}

TEST_F(ComkitTest, ReferenceCountsReportTheCount) {
  IAlpha* alpha = nullptr;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, __uuidof(IAlpha), reinterpret_cast<void**>(&alpha)));
  // Creation hands out one reference, so the counts run 2, 1, 0, and the zero means the object is
  // destroyed.
  EXPECT_EQ(2u, alpha->AddRef());
  EXPECT_EQ(1u, alpha->Release());
  EXPECT_EQ(0u, alpha->Release());
}

TEST_F(ComkitTest, FailedFinalConstructDestroysTheObject) {
  g_finalConstructResult = E_ACCESSDENIED;
  void* p = reinterpret_cast<void*>(1);
  // The code from FinalConstruct must reach the caller unchanged, and the object its constructor
  // had already counted must be gone again.
  EXPECT_EQ(E_ACCESSDENIED, comkit::Object<CThing>::Create(nullptr, __uuidof(IAlpha), &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0, g_alive.load());
}

TEST_F(ComkitTest, UnsupportedInterfaceAtCreationDestroysTheObject) {
  void* p = nullptr;
  // FinalConstruct succeeds here; it is the query for the requested interface that fails, and no
  // reference is left to keep the object.
  EXPECT_EQ(E_NOINTERFACE, comkit::Object<CThing>::Create(nullptr, IID_IDispatch, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0, g_alive.load());
}

TEST_F(ComkitTest, AggregatedObjectDelegatesToItsOuter) {
  Outer outer;
  void* p = nullptr;
  // An aggregated object may be requested only as IUnknown, because the outer object needs the
  // inner's own unknown to control its lifetime.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, comkit::Object<CThing>::Create(&outer, __uuidof(IAlpha), &p));
  EXPECT_EQ(0, g_alive.load());

  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(&outer, IID_IUnknown, &p));
  outer.inner = static_cast<IUnknown*>(p);
  // The inner unknown has a count of its own, so holding it adds nothing to the outer object.
  EXPECT_EQ(1u, outer.refs);

  // Interfaces of the inner object count on the outer one.
  IAlpha* alpha = nullptr;
  ASSERT_EQ(S_OK, outer.inner->QueryInterface(__uuidof(IAlpha), reinterpret_cast<void**>(&alpha)));
  EXPECT_EQ(2u, outer.refs);
  // Their IUnknown is the outer's.
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, alpha->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  // The outer count went from 1 to 2 with alpha and to 3 with identity; these two releases bring
  // it back to 1.
  identity->Release();
  alpha->Release();
  EXPECT_EQ(1u, outer.refs);

  // The inner unknown answers IUnknown with itself.
  IUnknown* inner2 = nullptr;
  ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner2)));
  EXPECT_EQ(outer.inner, inner2);
  // Drops the second reference on the inner's own count, so that the release at the end of the
  // test answers zero.
  inner2->Release();

  EXPECT_EQ(1, g_alive.load());
  EXPECT_EQ(0u, outer.inner->Release());
  EXPECT_EQ(0, g_alive.load());
}

TEST_F(ComkitTest, SupportErrorInfoAnswersOnlyTheOwnInterface) {
  comkit::ComPtr<ISupportErrorInfo> sei;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, IID_ISupportErrorInfo, sei.ReceiveVoid()));
  EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(__uuidof(IAlpha)));
  // S_FALSE is a success code, so the exact value is compared; a SUCCEEDED check would accept both
  // answers.
  EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(__uuidof(IBeta)));
  EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IUnknown));
}

comkit::ClassFactory g_thingFactory(&comkit::CreatorFor<CThing>);
// The null pair marks the end of the table and must stay last.
const comkit::ClassEntry g_table[] = {{&CLSID_Thing, &g_thingFactory}, {nullptr, nullptr}};

TEST_F(ComkitTest, ClassTableServesOneCachedFactoryPerClass) {
  comkit::ComPtr<IClassFactory> f1, f2;
  ASSERT_EQ(S_OK, comkit::GetClassObjectFromTable(g_table, CLSID_Thing, IID_IClassFactory, f1.ReceiveVoid()));
  ASSERT_EQ(S_OK, comkit::GetClassObjectFromTable(g_table, CLSID_Thing, IID_IUnknown, f2.ReceiveVoid()));
  // Both requests, though for different interfaces, must lead to the one static factory; a factory
  // made per request would give two addresses.
  EXPECT_EQ(static_cast<IUnknown*>(f1.Get()), f2.Get());

  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, comkit::GetClassObjectFromTable(g_table, CLSID_Other, IID_IClassFactory, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_NOINTERFACE, comkit::GetClassObjectFromTable(g_table, CLSID_Thing, IID_IDispatch, &p));

  comkit::ComPtr<IAlpha> alpha;
  ASSERT_EQ(S_OK, f1->CreateInstance(nullptr, __uuidof(IAlpha), alpha.ReceiveVoid()));
  int v = 0;
  alpha->GetAlpha(&v);
  EXPECT_EQ(1, v);

  Outer outer;
  // The factory hands the outer object on to the creator, so the aggregation rule is the same as
  // for direct creation.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, f1->CreateInstance(&outer, __uuidof(IAlpha), &p));
  ASSERT_EQ(S_OK, f1->CreateInstance(&outer, IID_IUnknown, &p));
  // The outer object was never given this inner pointer, so the test itself must drop the
  // reference.
  static_cast<IUnknown*>(p)->Release();
}

TEST_F(ComkitTest, LiveObjectsAndLockServerHoldTheModule) {
  // Later counts are compared with this starting value, since other parts of the process may hold
  // locks too.
  LONG base = comkit::Module::LockCount();
  comkit::ComPtr<IAlpha> alpha;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, __uuidof(IAlpha), alpha.ReceiveVoid()));
  EXPECT_EQ(base + 1, comkit::Module::LockCount());
  g_thingFactory.LockServer(TRUE);
  EXPECT_EQ(base + 2, comkit::Module::LockCount());
  g_thingFactory.LockServer(FALSE);
  alpha.Reset();
  EXPECT_EQ(base, comkit::Module::LockCount());
}

// The module may be unloaded once its lock count is zero: an object's own
// destructor must still count.
TEST_F(ComkitTest, TheModuleStaysLockedUntilTheClassDestructorHasRun) {
  LONG base = comkit::Module::LockCount();
  IUnknown* thing = nullptr;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  thing->Release();
  // With a base of 0, the destructor must see 1, and the count may fall to 0 only after it has
  // run.
  EXPECT_EQ(base + 1, g_lockCountInDestructor);
  EXPECT_EQ(base, comkit::Module::LockCount());
}

TEST_F(ComkitTest, ConcurrentReferenceCountingDestroysExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    IAlpha* alpha = nullptr;
    ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, __uuidof(IAlpha), reinterpret_cast<void**>(&alpha)));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Taken before the thread starts, so the thread owns a reference from its first call;
      // otherwise the other releases could destroy the object before it runs.
      alpha->AddRef();
      threads.emplace_back([alpha] {
        for (int i = 0; i < 5000; ++i) {
          // Each pass adds two references and drops two, through both interfaces, so threads
          // compete for one count while its total stays balanced.
          IBeta* beta = nullptr;
          alpha->QueryInterface(__uuidof(IBeta), reinterpret_cast<void**>(&beta));
          alpha->AddRef();
          beta->Release();
          alpha->Release();
        }
        alpha->Release();
      });
    }
    // Gives up the creation reference while the threads may still run, so the last release can
    // fall to any of them.
    alpha->Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, g_alive.load());
    // The counter is not reset between rounds: the first round expects 1 and the twentieth 20, so
    // a double destruction would show.
    EXPECT_EQ(round + 1, g_finalReleases.load());
  }
}

TEST(BstrTest, OwnsItsStringWholeAndHandsItOver) {
  comkit::Bstr none;
  EXPECT_EQ(nullptr, none.Get());
  EXPECT_EQ(0u, none.Length());
  EXPECT_EQ(nullptr, comkit::Bstr(static_cast<const wchar_t*>(nullptr)).Get()) << "null stays null";
  // The explicit length keeps the embedded null: the string holds 3 characters, where a search for
  // the terminator would stop after 1.
  comkit::Bstr nul(L"a\0b", 3);
  EXPECT_EQ(3u, nul.Length());
  EXPECT_EQ(std::wstring(L"a\0b", 3), nul.Str());
  comkit::Bstr moved(std::move(nul));
  EXPECT_EQ(nullptr, nul.Get());
  EXPECT_EQ(3u, moved.Length());
  // Detach passes ownership to the caller, and Attach below gives the same string back to be freed
  // by the wrapper.
  BSTR taken = moved.Detach();
  EXPECT_EQ(nullptr, moved.Get());
  moved.Attach(taken);
  EXPECT_EQ(taken, moved.Get());
  // An out slot starts empty, whatever the string held before.
  BSTR* slot = moved.Receive();
  EXPECT_EQ(nullptr, *slot);
  *slot = SysAllocString(L"filled");
  EXPECT_EQ(L"filled", moved.Str());
  comkit::Bstr fromString(std::wstring(L"xy"));
  EXPECT_EQ(2u, fromString.Length());
}

TEST_F(ComkitTest, VariantReleasesWhatItHolds) {
  IUnknown* thing = nullptr;
  ASSERT_EQ(S_OK, comkit::Object<CThing>::Create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  int alive = g_alive.load();
  {
    comkit::Variant v;
    EXPECT_EQ(VT_EMPTY, v.Type());
    VARIANT* slot = v.Receive();
    slot->vt = VT_UNKNOWN;
    slot->punkVal = thing;  // takes the creation's reference
    // Moving must leave the source empty; if both kept the pointer, the single reference would be
    // released twice.
    comkit::Variant other(std::move(v));
    EXPECT_EQ(VT_EMPTY, v.Type());
    EXPECT_EQ(VT_UNKNOWN, other.Type());
    EXPECT_EQ(alive, g_alive.load());
    other.Receive();  // clears: the object goes
    EXPECT_EQ(alive - 1, g_alive.load());
    EXPECT_EQ(VT_EMPTY, other.Type());
  }
}

TEST(GuardTest, ExceptionsBecomeResults) {
  EXPECT_EQ(S_FALSE, comkit::Guarded([]() -> HRESULT { return S_FALSE; }));
  // Exceptions must not cross a COM boundary. Running out of memory keeps its own code, and the
  // other cases, even a thrown int, become E_UNEXPECTED.
  EXPECT_EQ(E_OUTOFMEMORY, comkit::Guarded([]() -> HRESULT { throw std::bad_alloc(); }));
  EXPECT_EQ(E_UNEXPECTED, comkit::Guarded([]() -> HRESULT { throw std::runtime_error("x"); }));
  EXPECT_EQ(E_UNEXPECTED, comkit::Guarded([]() -> HRESULT { throw 7; }));
  EXPECT_EQ(5, comkit::GuardedOr(-1, [] { return 5; }));
  // GuardedOr is for results that are not an HRESULT: a throw yields the first argument, which
  // also may be a bool as below.
  EXPECT_EQ(-1, comkit::GuardedOr(-1, []() -> int { throw std::bad_alloc(); }));
  EXPECT_FALSE(comkit::GuardedOr(false, []() -> bool { throw std::logic_error("x"); }));
}

}  // namespace
