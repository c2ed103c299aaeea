// Weak references: the counter protocol, GetStrongRef racing the final
// Release without ever handing out a dead object, and a library whose weakly
// held object is being destroyed staying loaded until its destructor is done.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "OxCoreLib.h"
#include "comkit/WeakRefObject.h"
#include "weakref/WeakRef.h"

MIDL_INTERFACE("3A0B6D1E-77C2-4F0E-9B61-2C4D8E5F7A10")
IPing : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Ping(int* id) = 0;
};
__CRT_UUID_DECL(IPing, 0x3A0B6D1E, 0x77C2, 0x4F0E, 0x9B, 0x61, 0x2C, 0x4D, 0x8E, 0x5F, 0x7A, 0x10)

namespace {

constexpr int kMaxObjects = 4096;
std::atomic<bool> g_destroyed[kMaxObjects];
std::atomic<int> g_nextId{0};

class CTarget : public comkit::ObjectBase, public IPing, public ISupportWeakRef {
 public:
  COMKIT_INTERFACES(CTarget)
    COMKIT_INTERFACE(IPing)
    COMKIT_INTERFACE(ISupportWeakRef)
  COMKIT_END_INTERFACES()

  CTarget() : id_(g_nextId++ % kMaxObjects) { g_destroyed[id_] = false; }
  virtual ~CTarget() { g_destroyed[id_] = true; }
  STDMETHODIMP Ping(int* id) override {
    *id = id_;
    return g_destroyed[id_] ? E_UNEXPECTED : S_OK;
  }

 private:
  int id_;
};

class WeakRefTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, lib);
    auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
        reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
    ASSERT_EQ(S_OK, get(&core_));
  }
  static void TearDownTestSuite() { core_->Release(); }

  IPing* MakeTarget(IWeakRef** weak) {
    IPing* ping = nullptr;
    EXPECT_EQ(S_OK, comkit::WeakRefObject<CTarget>::Create(core_, __uuidof(IPing), reinterpret_cast<void**>(&ping)));
    ISupportWeakRef* support = nullptr;
    EXPECT_EQ(S_OK, ping->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support)));
    EXPECT_EQ(S_OK, support->GetWeakRef(weak));
    support->Release();
    return ping;
  }

  static IOxCore* core_;
};

IOxCore* WeakRefTest::core_ = nullptr;

TEST_F(WeakRefTest, OxCreateWeakRefHandsOutAnUninitialisedReference) {
  EXPECT_EQ(E_POINTER, core_->OxCreateWeakRef(nullptr));
  IWeakRef* weak = nullptr;
  ASSERT_EQ(S_OK, core_->OxCreateWeakRef(&weak));
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(S_FALSE, weak->GetStrongRef(IID_IUnknown, &p)) << "never initialised";
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_POINTER, weak->GetStrongRef(IID_IUnknown, nullptr));
  EXPECT_EQ(E_NOINTERFACE, weak->QueryInterface(IID_IDispatch, &p));
  IUnknown* unk = nullptr;
  EXPECT_EQ(S_OK, weak->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
  unk->Release();
  EXPECT_EQ(E_POINTER, weak->Initialize(nullptr, nullptr));
  EXPECT_EQ(0u, weak->Release());
}

TEST_F(WeakRefTest, InitializeTakesTheFirstTargetOnly) {
  IWeakRef* weak = nullptr;
  ASSERT_EQ(S_OK, core_->OxCreateWeakRef(&weak));
  LONG* counter = nullptr;
  // A null target leaves the reference open for a later Initialize.
  ASSERT_EQ(S_OK, weak->Initialize(nullptr, &counter));
  ASSERT_NE(nullptr, counter);
  InterlockedIncrement(counter);
  void* p = nullptr;
  EXPECT_EQ(S_FALSE, weak->GetStrongRef(IID_IUnknown, &p)) << "a counter without a target reaches nothing";
  InterlockedDecrement(counter);

  IWeakRef* other = nullptr;
  IPing* ping = MakeTarget(&other);
  ISupportWeakRef* support = nullptr;
  ping->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support));
  LONG* again = nullptr;
  EXPECT_EQ(S_OK, weak->Initialize(support, &again));
  LONG* refused = nullptr;
  EXPECT_EQ(S_FALSE, other->Initialize(nullptr, &refused));
  EXPECT_EQ(nullptr, refused);
  IPing* strong = nullptr;
  EXPECT_EQ(S_OK, other->GetStrongRef(__uuidof(IPing), reinterpret_cast<void**>(&strong))) << "first target stays";
  strong->Release();
  support->Release();
  ping->Release();
  other->Release();
  weak->Release();
}

TEST_F(WeakRefTest, StrongReferencesOnlyWhileTheTargetLives) {
  IWeakRef* weak = nullptr;
  IPing* ping = MakeTarget(&weak);
  // The target's count is 1: a strong reference makes it 2.
  IPing* strong = nullptr;
  ASSERT_EQ(S_OK, weak->GetStrongRef(__uuidof(IPing), reinterpret_cast<void**>(&strong)));
  EXPECT_EQ(3u, strong->AddRef());
  EXPECT_EQ(2u, strong->Release());
  EXPECT_EQ(1u, strong->Release());

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, weak->GetStrongRef(IID_IDispatch, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(2u, ping->AddRef()) << "a refused interface leaves the count as it was";
  ping->Release();

  // The same weak reference every time.
  ISupportWeakRef* support = nullptr;
  ping->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support));
  IWeakRef* same = nullptr;
  support->GetWeakRef(&same);
  EXPECT_EQ(weak, same);
  same->Release();
  support->Release();

  EXPECT_EQ(0u, ping->Release());
  for (int i = 0; i < 3; ++i) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(S_FALSE, weak->GetStrongRef(__uuidof(IPing), &p));
    EXPECT_EQ(nullptr, p);
  }
  weak->Release();
}

// Threads take strong references (takeStrong gives a target with one
// reference, or null) while the target's last reference goes.
void RaceTheFinalRelease(const std::function<IPing*(IWeakRef**)>& makeTarget,
                         const std::function<IPing*(IWeakRef*)>& takeStrong) {
  std::atomic<int> deadHandedOut{0}, gotStrong{0};
  for (int round = 0; round < 400; ++round) {
    IWeakRef* weak = nullptr;
    IPing* ping = makeTarget(&weak);
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        ++ready;
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          if (IPing* strong = takeStrong(weak)) {
            int id = 0;
            if (strong->Ping(&id) != S_OK) ++deadHandedOut;
            ++gotStrong;
            strong->Release();
          }
        }
      });
    }
    while (ready < 3) std::this_thread::yield();
    const int heldBefore = gotStrong.load();
    go = true;
    // Vary the moment of the final release so it lands before, among and
    // after the workers' attempts.
    for (volatile int spin = 0; spin < (round % 32) * 200; spin = spin + 1) {
    }
    // Every eighth round lets a worker hold the target first, so that the
    // race is run even where the workers get the processor late (a loaded
    // machine); bounded, so that a target never handed out fails, not hangs.
    if (round % 8 == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (gotStrong.load() == heldBefore && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    ping->Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(nullptr, takeStrong(weak));
    weak->Release();
  }
  EXPECT_EQ(0, deadHandedOut.load());
  EXPECT_GT(gotStrong.load(), 0);
}

IPing* StrongThroughInterface(IWeakRef* weak) {
  IPing* strong = nullptr;
  return weak->GetStrongRef(__uuidof(IPing), reinterpret_cast<void**>(&strong)) == S_OK ? strong : nullptr;
}

TEST_F(WeakRefTest, GetStrongRefRacingTheFinalReleaseNeverHandsOutADeadObject) {
  RaceTheFinalRelease([this](IWeakRef** weak) { return MakeTarget(weak); }, &StrongThroughInterface);
}

// Weak references of this module (the test's own CWeakRef, as OxCore.dll's
// bus sees those OxCore.dll made) against OxCore.dll's, which are another
// module's here.
class OwnWeakRefTest : public WeakRefTest {
 protected:
  // A target whose weak reference is this module's.
  static IPing* MakeOwnTarget(IWeakRef** weak) {
    EXPECT_EQ(S_OK, oxcore::CWeakRef::Create(weak));
    IPing* ping = nullptr;
    EXPECT_EQ(S_OK, comkit::WeakRefObject<CTarget>::CreateWithWeakRef(*weak, __uuidof(IPing),
                                                                     reinterpret_cast<void**>(&ping)));
    return ping;
  }
  // The target behind an own weak reference with one more reference, or null.
  static IPing* StrongDirectly(IWeakRef* weak) {
    oxcore::CWeakRef* own = oxcore::CWeakRef::FromInterface(weak);
    if (!own || !own->TryAddStrongRef()) return nullptr;
    // The raised count is the caller's reference; the interface comes from
    // a query whose own reference is given back at once.
    IPing* ping = StrongThroughInterface(weak);
    if (ping) ping->Release();
    return ping;
  }
};

TEST_F(OwnWeakRefTest, OnlyWeakReferencesOfThisModuleAreRecognised) {
  EXPECT_EQ(nullptr, oxcore::CWeakRef::FromInterface(nullptr));
  IWeakRef* own = nullptr;
  ASSERT_EQ(S_OK, oxcore::CWeakRef::Create(&own));
  EXPECT_EQ(static_cast<IWeakRef*>(oxcore::CWeakRef::FromInterface(own)), own);
  IWeakRef* other = nullptr;
  ASSERT_EQ(S_OK, core_->OxCreateWeakRef(&other));
  EXPECT_EQ(nullptr, oxcore::CWeakRef::FromInterface(other)) << "OxCore.dll's are another module's";
  EXPECT_EQ(E_POINTER, oxcore::CWeakRef::Create(nullptr));
  other->Release();
  own->Release();
}

TEST_F(OwnWeakRefTest, TheCountIsRaisedOnlyWhileTheTargetLives) {
  IWeakRef* weak = nullptr;
  ASSERT_EQ(S_OK, oxcore::CWeakRef::Create(&weak));
  oxcore::CWeakRef* own = oxcore::CWeakRef::FromInterface(weak);
  ASSERT_NE(nullptr, own);
  EXPECT_FALSE(own->TryAddStrongRef()) << "never initialised";
  EXPECT_EQ(nullptr, own->Target());
  LONG* counter = nullptr;
  ASSERT_EQ(S_OK, weak->Initialize(nullptr, &counter));
  InterlockedIncrement(counter);
  EXPECT_FALSE(own->TryAddStrongRef()) << "a counter without a target reaches nothing";
  EXPECT_EQ(1, *counter);
  InterlockedDecrement(counter);
  weak->Release();

  IPing* ping = MakeOwnTarget(&weak);
  own = oxcore::CWeakRef::FromInterface(weak);
  ASSERT_NE(nullptr, own);
  ISupportWeakRef* support = nullptr;
  ping->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support));
  EXPECT_EQ(support, own->Target());
  support->Release();
  ASSERT_TRUE(own->TryAddStrongRef());
  EXPECT_EQ(3u, ping->AddRef()) << "the raised count is a reference of the target";
  EXPECT_EQ(2u, ping->Release());
  EXPECT_EQ(1u, ping->Release());
  EXPECT_EQ(0u, ping->Release());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(own->TryAddStrongRef());
  EXPECT_EQ(nullptr, StrongThroughInterface(weak));
  weak->Release();
}

TEST_F(OwnWeakRefTest, RaisingTheCountRacingTheFinalReleaseNeverReachesADeadObject) {
  RaceTheFinalRelease(&MakeOwnTarget, &StrongDirectly);
}

TEST_F(OwnWeakRefTest, AnObjectTakesTheWeakReferenceItIsGiven) {
  IPing* ping = nullptr;
  EXPECT_EQ(E_POINTER, comkit::WeakRefObject<CTarget>::CreateWithWeakRef(nullptr, __uuidof(IPing),
                                                                         reinterpret_cast<void**>(&ping)));
  EXPECT_EQ(nullptr, ping);

  IWeakRef* weak = nullptr;
  ping = MakeOwnTarget(&weak);
  ASSERT_NE(nullptr, ping);
  ISupportWeakRef* support = nullptr;
  ping->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support));
  IWeakRef* same = nullptr;
  EXPECT_EQ(S_OK, support->GetWeakRef(&same));
  EXPECT_EQ(weak, same);
  same->Release();
  support->Release();

  // A weak reference that stands for an object already is refused.
  IPing* second = reinterpret_cast<IPing*>(1);
  EXPECT_EQ(E_FAIL, comkit::WeakRefObject<CTarget>::CreateWithWeakRef(weak, __uuidof(IPing),
                                                                      reinterpret_cast<void**>(&second)));
  EXPECT_EQ(nullptr, second);
  IPing* strong = StrongThroughInterface(weak);
  EXPECT_EQ(ping, strong) << "the first object stays";
  if (strong) strong->Release();
  EXPECT_EQ(0u, ping->Release());
  weak->Release();
}

// The module lock is held through the class's own destructor.
LONG g_lockCountInDestructor = -1;

class CCountingTarget : public comkit::ObjectBase, public IPing, public ISupportWeakRef {
 public:
  COMKIT_INTERFACES(CCountingTarget)
    COMKIT_INTERFACE(IPing)
    COMKIT_INTERFACE(ISupportWeakRef)
  COMKIT_END_INTERFACES()

  virtual ~CCountingTarget() { g_lockCountInDestructor = comkit::Module::LockCount(); }
  STDMETHODIMP Ping(int* id) override {
    *id = 0;
    return S_OK;
  }
};

TEST_F(WeakRefTest, TheModuleStaysLockedUntilTheClassDestructorHasRun) {
  LONG base = comkit::Module::LockCount();
  IPing* ping = nullptr;
  ASSERT_EQ(S_OK,
            comkit::WeakRefObject<CCountingTarget>::Create(core_, __uuidof(IPing), reinterpret_cast<void**>(&ping)));
  EXPECT_EQ(base + 1, comkit::Module::LockCount());
  EXPECT_EQ(0u, ping->Release());
  EXPECT_EQ(base + 1, g_lockCountInDestructor);
  EXPECT_EQ(base, comkit::Module::LockCount());
}

// A library asked whether it can go while one of its objects is still in its
// class's destructor. A loader that is told yes frees it, and the destructor
// then runs on in unmapped code: the library must say no until it is done.
struct UnloadCase {
  const char* label;
  const wchar_t* weak;  // the fixture's WEAK switch
};

class UnloadUnderDestructorTest : public WeakRefTest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadUnderDestructorTest, TheLibraryCannotBeUnloadedWhileTheDestructorRuns) {
  const fx::Fixture& f = fx::fx_counted;
  ASSERT_FALSE(f.Loaded());
  f.Reset();
  f.Set(L"WEAK", GetParam().weak);
  f.Set(L"DTOR_WAIT", L"1");
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, f.Var(L"DtorEntered").c_str());
  HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, f.Var(L"DtorResume").c_str());
  ASSERT_NE(nullptr, entered);
  ASSERT_NE(nullptr, resume);

  HMODULE lib = LoadLibraryW(f.Path().c_str());
  ASSERT_NE(nullptr, lib);
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllCanUnloadNow")));
  ASSERT_NE(nullptr, getClassObject);
  ASSERT_NE(nullptr, canUnloadNow);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, getClassObject(f.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  IUnknown* thing = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  factory->Release();
  ISupportWeakRef* support = nullptr;
  HRESULT weakly = thing->QueryInterface(IID_ISupportWeakRef, reinterpret_cast<void**>(&support));
  EXPECT_EQ(GetParam().weak ? S_OK : E_NOINTERFACE, weakly);
  if (support) support->Release();

  std::thread releaser([thing] { thing->Release(); });
  bool inDestructor = WaitForSingleObject(entered, 10000) == WAIT_OBJECT_0;
  EXPECT_TRUE(inDestructor);
  HRESULT answer = canUnloadNow();
  // What a loader does with the answer.
  if (answer == S_OK) FreeLibrary(lib);
  EXPECT_EQ(S_FALSE, answer);
  SetEvent(resume);
  releaser.join();

  if (answer != S_OK) {
    EXPECT_EQ(S_OK, canUnloadNow()) << "the destructor has finished";
    FreeLibrary(lib);
  }
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(0, f.Count(L"Live"));
  f.Reset();
  CloseHandle(resume);
  CloseHandle(entered);
}

INSTANTIATE_TEST_SUITE_P(Objects, UnloadUnderDestructorTest,
                         ::testing::Values(UnloadCase{"plain", nullptr}, UnloadCase{"weakly_held", L"1"}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.label); });

}  // namespace
