// The string class storage: copies of the caller's _bstr_t objects kept by
// BSTR pointer, sharing their blocks with the caller's own objects.
#include <windows.h>
#include <oleauto.h>

#include <comutil.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CountingOuter.h"
#include "OxCoreLib.h"
#include "ProcessResources.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace {

using comkit::ComPtr;

// The shared block of _bstr_t as the MinGW-w64 comutil.h lays it out.
struct Block {
  // The fields mirror the header's private block, so their order and types must match it; BlockOf
  // reads them through a raw cast.
  BSTR wide;
  // Stays null until someone asks for the narrow text, then keeps it for every holder of the
  // block.
  char* narrow;
  ULONG refs;
};

// A _bstr_t consists of just the pointer to its block, so the object's own address can be read as
// the address of that pointer. The result is null for an object without a block, and Refs must not
// be called on one.
const Block* BlockOf(const _bstr_t& s) { return *reinterpret_cast<Block* const*>(&s); }
ULONG Refs(const _bstr_t& s) { return BlockOf(s)->refs; }
LONG_PTR AddressOf(const _bstr_t& s) { return reinterpret_cast<LONG_PTR>(&s); }
// The reference is good only while the storage still keeps that copy; after Clear or the final
// release it dangles.
const _bstr_t& ObjectAt(LONG_PTR address) { return *reinterpret_cast<const _bstr_t*>(address); }

using Bstr = comkit::Bstr;

class StorageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    ASSERT_NE(nullptr, lib);
    getClass_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
    ASSERT_NE(nullptr, getClass_);
  }
  void SetUp() override {
    storage_ = NewStorage();
    ASSERT_TRUE(storage_);
  }
  static ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(S_OK, getClass_(CLSID_StringClassStorage, IID_IClassFactory, f.ReceiveVoid()));
    return f;
  }
  // The result of CreateInstance is not passed on, so callers learn of a failure from an empty
  // pointer, as SetUp does with its assertion.
  static ComPtr<IStringClassStorage> NewStorage() {
    ComPtr<IStringClassStorage> s;
    ComPtr<IClassFactory> f = Factory();
    if (f) f->CreateInstance(nullptr, IID_IStringClassStorage, s.ReceiveVoid());
    return s;
  }
  LONG_PTR Lookup(BSTR key, HRESULT* hr = nullptr) {
    // Starts at -1 so that a 0 seen by the caller proves that GetObjectAddress wrote it and did
    // not merely leave the variable alone.
    LONG_PTR address = -1;
    HRESULT r = storage_->GetObjectAddress(key, &address);
    if (hr) *hr = r;
    return address;
  }

  inline static HRESULT(STDAPICALLTYPE* getClass_)(REFCLSID, REFIID, void**) = nullptr;
  ComPtr<IStringClassStorage> storage_;
};

// Guards the cast in BlockOf: were the layout different, the counts and block pointers compared by
// the other tests would be meaningless.
TEST_F(StorageTest, TheTestsBlockLayoutIsTheWrappers) {
  _bstr_t s(L"layout");
  EXPECT_EQ(1u, Refs(s));
  EXPECT_EQ(s.GetBSTR(), BlockOf(s)->wide);
  EXPECT_EQ(nullptr, BlockOf(s)->narrow);
  const char* narrow = s;
  EXPECT_EQ(narrow, BlockOf(s)->narrow);
  _bstr_t copy(s);
  EXPECT_EQ(2u, Refs(s));
}

TEST_F(StorageTest, ADepositSharesTheCallersBlock) {
  Bstr key(L"key");
  _bstr_t value(L"shared text");
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(value)));
  // One count for the caller's object and one for the storage's copy; a copy of the text alone
  // would have left this at 1.
  EXPECT_EQ(2u, Refs(value));

  HRESULT hr;
  LONG_PTR address = Lookup(key, &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(AddressOf(value), address) << "the address is the storage's own copy";
  EXPECT_EQ(BlockOf(value), BlockOf(ObjectAt(address)));
  EXPECT_STREQ(L"shared text", static_cast<const wchar_t*>(ObjectAt(address)));
  EXPECT_EQ(address, Lookup(key)) << "the copy stays where it is";

  // A copy taken from the stored object counts on the same block.
  {
    // Three holders now: value, the stored copy and mine. The closing brace destroys mine and
    // takes the count back to 2.
    _bstr_t mine(ObjectAt(address));
    EXPECT_EQ(3u, Refs(value));
  }
  EXPECT_EQ(2u, Refs(value));
}

TEST_F(StorageTest, NarrowTextMadeByEitherHolderIsShared) {
  Bstr key(L"k");
  _bstr_t value(L"narrow");
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(value)));
  const char* text = value;  // made on the shared block
  EXPECT_STREQ("narrow", text);
  // The stored copy was made before the conversion, yet it shows the same narrow pointer, because
  // that pointer sits in the block and not in either object.
  EXPECT_EQ(text, BlockOf(ObjectAt(Lookup(key)))->narrow);
}

// Lookups that find nothing: E_FAIL with the address cleared.
struct MissCase {
  const char* label;
  bool sameText;  // look up with another BSTR of the deposited text
  // Takes precedence over sameText when the test picks its key.
  bool nullKey;
};

void PrintTo(const MissCase& c, std::ostream* os) { *os << c.label; }

const MissCase kMisses[] = {
    {"another BSTR of the same text", true, false},
    {"a key never deposited", false, false},
    {"a null key", false, true},
};

class Miss : public StorageTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(Miss, AnswersEFailWithAddressZero) {
  Bstr key(L"text");
  _bstr_t value(L"value");
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(value)));
  // Even with equal text this is a second allocation, so its pointer differs from key while both
  // are alive. Finding the value through it would mean that keys are compared by text.
  Bstr other(GetParam().sameText ? L"text" : L"other");
  HRESULT hr;
  LONG_PTR address = Lookup(GetParam().nullKey ? nullptr : static_cast<BSTR>(other), &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_EQ(0, address);
}

INSTANTIATE_TEST_SUITE_P(Table, Miss, ::testing::ValuesIn(kMisses));

TEST_F(StorageTest, ASecondDepositIsRefusedAndTheFirstStays) {
  Bstr key(L"k");
  _bstr_t first(L"first"), second(L"second");
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(first)));
  EXPECT_EQ(E_FAIL, storage_->AddStringObject(key, AddressOf(second)));
  EXPECT_EQ(1u, Refs(second)) << "the refused object is not copied";
  EXPECT_EQ(BlockOf(first), BlockOf(ObjectAt(Lookup(key))));
  // Offering the very same object again is refused too, and the count of 2 below shows that no
  // extra copy was taken on the way.
  EXPECT_EQ(E_FAIL, storage_->AddStringObject(key, AddressOf(first)));
  EXPECT_EQ(2u, Refs(first));
}

TEST_F(StorageTest, NullArgumentsAreRefused) {
  Bstr key(L"k");
  _bstr_t value(L"v");
  EXPECT_EQ(E_FAIL, storage_->AddStringObject(nullptr, AddressOf(value)));
  EXPECT_EQ(E_FAIL, storage_->AddStringObject(key, 0));
  EXPECT_EQ(1u, Refs(value));
  EXPECT_EQ(E_FAIL, storage_->GetObjectAddress(key, nullptr));
  HRESULT hr;
  // The refused calls must leave no entry behind for this key, so a lookup still misses.
  EXPECT_EQ(0, Lookup(key, &hr));
  EXPECT_EQ(E_FAIL, hr);
}

TEST_F(StorageTest, AnEmptyObjectIsKeptEmpty) {
  Bstr key(L"k");
  _bstr_t empty;
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(empty)));
  LONG_PTR address = Lookup(key);
  // A nonzero address tells a stored empty object from a miss, which would give 0. Refs cannot be
  // used here, since there is no block to read.
  ASSERT_NE(0, address);
  EXPECT_EQ(nullptr, BlockOf(ObjectAt(address)));
  EXPECT_EQ(0u, ObjectAt(address).length());
}

TEST_F(StorageTest, KeysAreWholePointerValues) {
  // The text behind a key is never read, so any pointer value can key.
  std::vector<BSTR> keys = {reinterpret_cast<BSTR>(static_cast<LONG_PTR>(-16)),
                            reinterpret_cast<BSTR>(static_cast<LONG_PTR>(16)),
                            reinterpret_cast<BSTR>(static_cast<LONG_PTR>(0x7FFFFFF0))};
#ifdef _WIN64
  // Differing only above the low 32 bits.
  keys.push_back(reinterpret_cast<BSTR>(static_cast<LONG_PTR>(0x100000010)));
  // This key, the one before it and 16 all have 0x10 in their low 32 bits. A map that cut keys to
  // 32 bits would refuse the second and third of them as duplicates.
  keys.push_back(reinterpret_cast<BSTR>(static_cast<LONG_PTR>(0x200000010)));
#endif
  std::vector<_bstr_t> values;
  for (size_t i = 0; i < keys.size(); ++i) values.emplace_back(std::to_wstring(i).c_str());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(S_OK, storage_->AddStringObject(keys[i], AddressOf(values[i])));
  // Lookups start only after all the deposits, so an entry that displaced an earlier one would
  // show up as a wrong block.
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    HRESULT hr;
    LONG_PTR address = Lookup(keys[i], &hr);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(BlockOf(values[i]), BlockOf(ObjectAt(address)));
  }
}

// Stored copies are released by Clear and by the storage's final release;
// whoever holds the block last frees it.
struct ReleaseCase {
  const char* label;
  bool byFinalRelease;
  // The caller's objects are destroyed before Drop, leaving the stored copies as the sole holders.
  bool storageHoldsLast;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.label; }

const ReleaseCase kReleases[] = {
    {"Clear, caller keeps its object", false, false},
    {"final release, caller keeps its object", true, false},
    {"Clear frees a block the caller let go", false, true},
    {"final release frees a block the caller let go", true, true},
};

class Release : public StorageTest, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  void Drop() {
    if (GetParam().byFinalRelease) {
      // Gives up the test's only reference. storage_ is empty from here on, so nothing may be
      // called through it.
      storage_.Reset();
    } else {
      EXPECT_EQ(S_OK, storage_->Clear());
    }
  }
};

TEST_P(Release, LetsGoOfEveryCopy) {
  std::vector<Bstr*> keys;
  std::vector<_bstr_t> values;
  for (int i = 0; i < 10; ++i) {
    // Ten keys with the same text are still ten entries, because each is its own allocation.
    keys.push_back(new Bstr(L"k"));
    values.emplace_back(std::wstring(100, static_cast<wchar_t>(L'a' + i)).c_str());
    const char* narrow = values.back();  // the block frees this too
    ASSERT_NE(nullptr, narrow);
    // The address has to hold only during the call. The vector may move its objects when it grows
    // later, but the storage has its own copy and the block's count comes out unchanged.
    ASSERT_EQ(S_OK, storage_->AddStringObject(*keys.back(), AddressOf(values.back())));
    EXPECT_EQ(2u, Refs(values.back()));
  }
  if (GetParam().storageHoldsLast) {
    std::vector<LONG_PTR> stored;
    for (Bstr* k : keys) stored.push_back(Lookup(*k));
    values.clear();
    // Clearing values took each count from 2 to 1, and the stored copy keeps the block readable.
    for (LONG_PTR a : stored) EXPECT_EQ(1u, Refs(ObjectAt(a)));
    Drop();  // frees each block through its last holder
  } else {
    Drop();
    for (const _bstr_t& v : values) EXPECT_EQ(1u, Refs(v));
  }
  // Only the Clear rows still have a storage to ask.
  if (!GetParam().byFinalRelease) {
    HRESULT hr;
    for (Bstr* k : keys) {
      EXPECT_EQ(0, Lookup(*k, &hr));
      EXPECT_EQ(E_FAIL, hr);
    }
    // The storage takes deposits again after Clear.
    _bstr_t again(L"again");
    EXPECT_EQ(S_OK, storage_->AddStringObject(*keys[0], AddressOf(again)));
    EXPECT_EQ(2u, Refs(again));
  }
  for (Bstr* k : keys) delete k;
}

INSTANTIATE_TEST_SUITE_P(Table, Release, ::testing::ValuesIn(kReleases));

TEST_F(StorageTest, BlocksTheStorageHoldsLastAreFreed) {
  // Committed private memory, counted region by region (Wine leaves
  // PrivateUsage at 0); the count must see a block of the size tolerated.
  constexpr std::size_t kBound = 16 * 1024 * 1024;
  const std::size_t empty = oxtest::CommittedPrivateBytes();
  ASSERT_GT(empty, 0u);
  ASSERT_TRUE(oxtest::SeesCommittedBlockOf(kBound)) << "a block of the bound's size goes uncounted";
  // 32 K characters take 64 KB as wide text, and the narrow copy adds 32 KB, so a round uses about
  // 96 KB.
  const std::wstring text(32 * 1024, L'x');
  Bstr key(L"k");
  auto round = [&](int i) {
    {
      _bstr_t value(text.c_str());
      const char* narrow = value;  // 32 KB more on the block
      (void)narrow;
      storage_->AddStringObject(key, AddressOf(value));
    }
    // Both ways of letting go take turns, and each leaves the key free for the next round. If just
    // one of them leaked, 500 rounds would still add about 47 MB, well over the bound.
    if (i % 2) {
      storage_->Clear();
    } else {
      storage_ = NewStorage();
    }
  };
  for (int i = 0; i < 50; ++i) round(i);  // warm up the allocators
  const std::size_t before = oxtest::CommittedPrivateBytes();
  for (int i = 0; i < 1000; ++i) round(i);  // about 96 MB if blocks were kept
  const std::size_t after = oxtest::CommittedPrivateBytes();
  EXPECT_LT(after, before + kBound) << "grew by " << (after - before) << " bytes";
}

TEST_F(StorageTest, ConcurrentCallsKeepTheMapAndTheCountsWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  struct Worker {
    IStringClassStorage* storage;
    std::vector<BSTR> keys;
    std::vector<_bstr_t> values;
    // The threads only count mismatches here; the assertion on the total is made after they are
    // joined.
    std::atomic<int>* wrong;
    bool clears;
    bool verify;
  };
  std::atomic<int> wrong{0};
  // Sized once and never grown, so the references that the threads hold to its elements stay
  // valid.
  std::vector<Worker> workers(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    Worker& w = workers[t];
    w.storage = storage_.Get();
    w.wrong = &wrong;
    for (int i = 0; i < kPerThread; ++i) {
      // Equal texts, but 1200 separate pointers, so no two deposits of a run compete for one key.
      w.keys.push_back(SysAllocString(L"key"));
      w.values.emplace_back(std::to_wstring(t * kPerThread + i).c_str());
    }
  }
  auto run = [&](bool clears) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      Worker& w = workers[t];
      // Only worker 0 clears, and only in the second run. Both flags are set before the thread
      // starts, so it reads them without a lock.
      w.clears = clears && t == 0;
      // With Clear running, a found address may be gone by the time it is read.
      w.verify = !clears;
      threads.emplace_back([&w] {
        for (size_t i = 0; i < w.keys.size(); ++i) {
          if (w.clears) {
            w.storage->Clear();
            // The clearing worker makes one Clear for each of its keys and deposits nothing in
            // that run.
            continue;
          }
          HRESULT added = w.storage->AddStringObject(w.keys[i], AddressOf(w.values[i]));
          LONG_PTR address = 0;
          HRESULT found = w.storage->GetObjectAddress(w.keys[i], &address);
          if (!w.verify) continue;
          // Without a concurrent Clear every deposit is found, holding this thread's block.
          if (added != S_OK || found != S_OK || BlockOf(ObjectAt(address)) != BlockOf(w.values[i])) ++*w.wrong;
        }
      });
    }
    for (std::thread& t : threads) t.join();
  };

  run(false);
  EXPECT_EQ(0, wrong.load());
  // A lost or doubled increment under contention would leave some count other than 2.
  for (const Worker& w : workers)
    for (const _bstr_t& v : w.values) EXPECT_EQ(2u, Refs(v));

  // Deposits racing Clears: afterwards every count is exact.
  ASSERT_EQ(S_OK, storage_->Clear());
  // The Clear above freed the keys, so the same ones can be deposited again.
  run(true);
  ASSERT_EQ(S_OK, storage_->Clear());
  // Worker 0's values must be back at 1 as well, although this run did not deposit them.
  for (const Worker& w : workers)
    for (const _bstr_t& v : w.values) EXPECT_EQ(1u, Refs(v));
  for (Worker& w : workers)
    for (BSTR k : w.keys) SysFreeString(k);
}

TEST_F(StorageTest, LateBoundCallersReachClear) {
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, storage_->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  LPOLESTR name = const_cast<LPOLESTR>(L"Clear");
  DISPID id = 0;
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
  // The dispatch id is part of what late-bound callers may rely on, so a renumbering fails here.
  EXPECT_EQ(3, id);
  Bstr key(L"k");
  _bstr_t value(L"v");
  ASSERT_EQ(S_OK, storage_->AddStringObject(key, AddressOf(value)));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                                   nullptr));
  EXPECT_EQ(1u, Refs(value)) << "cleared";
}

TEST_F(StorageTest, AnAggregatedStorageReleasesItsCopiesWithItsInnerUnknown) {
  oxtest::CountingOuter outer;
  ComPtr<IClassFactory> factory = Factory();
  ASSERT_TRUE(factory);
  // COM lets an aggregating caller ask only for IID_IUnknown, and what comes back is the inner
  // object's own unknown, which controls its lifetime.
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
  IStringClassStorage* s = nullptr;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IStringClassStorage, reinterpret_cast<void**>(&s)));
  Bstr key(L"k");
  _bstr_t value(L"v");
  EXPECT_EQ(S_OK, s->AddStringObject(key, AddressOf(value)));
  EXPECT_EQ(2u, Refs(value));
  // This reference is counted on the outer object, so giving it back does not end the storage; the
  // release of inner below does.
  s->Release();
  EXPECT_EQ(0u, outer.inner->Release());
  EXPECT_EQ(1u, Refs(value)) << "the aggregated storage released its copy";
}

}  // namespace
