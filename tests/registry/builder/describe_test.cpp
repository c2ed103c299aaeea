// DescribeTypeLib and ConfirmClass on real libraries: the builder's test
// library bx_multi.dll (counts its loads), the shared test components, the
// runtime's own OxCore.dll and the demo application component.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BuilderStage.h"
#include "Fixtures.h"
#include "MultiLib.h"
#include "OxCoreLib.h"
#include "TempDir.h"
#include "registry/ConfirmClass.h"
#include "registry/DescribeTypeLib.h"

namespace {

using oxcore::DescribeTypeLib;
using oxcore::TypeDesc;
using oxcore::TypeLibDesc;

// Keeps the order of the list, so comparing the result with a literal vector checks which types
// were found and also the order in which they were recorded.
std::vector<std::wstring> Names(const std::vector<TypeDesc>& list) {
  std::vector<std::wstring> names;
  for (const TypeDesc& d : list) names.push_back(d.name);
  return names;
}

// Looks for a GUID at any position and does not notice duplicates or extra entries, which is why
// callers also check the size of the list.
bool Lists(const std::vector<TypeDesc>& list, const GUID& guid) {
  return std::any_of(list.begin(), list.end(), [&](const TypeDesc& d) { return IsEqualGUID(d.guid, guid); });
}

// Frame for the tests on bx_multi.dll: the library must be out of the process before and after
// each test, and its settings and counters start afresh, so the ATTACH, DETACH and GCO counts
// belong to one test alone.
class MultiLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bxtest::MultiReset();
    // Loading a DLL that is already in the process only raises its reference count and sends no
    // new process attach, so a leftover copy would falsify the ATTACH counts. A fatal failure here
    // skips the test body.
    ASSERT_FALSE(bxtest::IsLoaded(L"bx_multi.dll"));
  }
  void TearDown() override {
    // Runs after the body of each test, even one that stopped at a failed ASSERT, and so guards
    // against a leaked module reference in every MultiLibTest.
    EXPECT_FALSE(bxtest::IsLoaded(L"bx_multi.dll")) << "the description left the library loaded";
    bxtest::MultiReset();
  }
  // Uses EXPECT because the fatal ASSERT macros need a function returning void. After an
  // unexpected result the record is still returned and the caller's own checks go on.
  TypeLibDesc Describe(bool confirm, HRESULT expected = S_OK) {
    TypeLibDesc record;
    EXPECT_EQ(expected, DescribeTypeLib(&record, bxtest::MultiLibPath(), confirm));
    return record;
  }
};

TEST_F(MultiLibTest, DescribesTheLibraryWithoutLoadingIt) {
  TypeLibDesc record;
  record.coclasses.push_back(TypeDesc{});  // replaced, not appended to
  record.path = L"stale";
  ASSERT_EQ(S_OK, DescribeTypeLib(&record, bxtest::MultiLibPath(), false));
  EXPECT_EQ(L"bx_multi.dll", record.file);
  // The expected path is the bare file name, the same as file. A path with directories in it, such
  // as plugins\b.dll, is what ScanLibraries is expected to record.
  EXPECT_EQ(L"bx_multi.dll", record.path);
  EXPECT_EQ(L"BxMultiLib", record.name);
  EXPECT_EQ(L"Builder test library", record.doc);
  EXPECT_TRUE(IsEqualGUID(LIBID_BxMultiLib, record.guid));
  EXPECT_EQ(2, record.majorver);
  EXPECT_EQ(3, record.minorver);

  // Appending to the blank coclass seeded above would give 4. The size check is fatal because the
  // lines below index the list up to 2.
  ASSERT_EQ(3u, record.coclasses.size());
  EXPECT_EQ((std::vector<std::wstring>{L"BxFirst", L"BxSecond", L"BxThird"}), Names(record.coclasses));
  EXPECT_TRUE(IsEqualGUID(CLSID_BxFirst, record.coclasses[0].guid));
  EXPECT_TRUE(IsEqualGUID(CLSID_BxSecond, record.coclasses[1].guid));
  EXPECT_TRUE(IsEqualGUID(CLSID_BxThird, record.coclasses[2].guid));
  EXPECT_EQ(L"Second class", record.coclasses[1].doc);

  // The dual interface counts as a dispatch interface; the custom
  // interface, the enumeration and the record are left out.
  EXPECT_EQ((std::vector<std::wstring>{L"IBxDual", L"DBxEvents"}), Names(record.dispatches));
  EXPECT_TRUE(IsEqualGUID(IID_IBxDual, record.dispatches[0].guid));
  EXPECT_TRUE(IsEqualGUID(DIID_DBxEvents, record.dispatches[1].guid));
  EXPECT_EQ(L"Events", record.dispatches[1].doc);

  // No process attach was counted, so with confirm false the type library is read without running
  // any code of the DLL.
  EXPECT_EQ(0, bxtest::MultiCount(L"ATTACH"));
}

struct ServeCase {
  // One character per coclass in the order of the type library, 1 for served and 0 for refused:
  // "101" keeps BxFirst and BxThird.
  const wchar_t* serve;  // null: all served
  std::vector<std::wstring> kept;
};

class MultiLibServeTest : public MultiLibTest, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(MultiLibServeTest, KeepsTheServedCoClassesLoadingTheLibraryOnce) {
  const ServeCase& c = GetParam();
  // Has to be set before Describe, since the library is loaded, asked and freed again within that
  // one call.
  bxtest::MultiSet(L"SERVE", c.serve);
  TypeLibDesc record = Describe(true);
  EXPECT_EQ(c.kept, Names(record.coclasses));
  // The mask touches coclasses alone; both dispatch interfaces stay even when it is "000".
  EXPECT_EQ(2u, record.dispatches.size());
  // One attach and one detach against three class requests: the module is loaded for the first
  // coclass, kept for the other two and then freed. A refusal does not end the round, so the
  // counts are the same for every mask.
  EXPECT_EQ(1, bxtest::MultiCount(L"ATTACH"));
  EXPECT_EQ(1, bxtest::MultiCount(L"DETACH"));
  EXPECT_EQ(3, bxtest::MultiCount(L"GCO"));
}

INSTANTIATE_TEST_SUITE_P(Masks, MultiLibServeTest,
                         ::testing::Values(ServeCase{nullptr, {L"BxFirst", L"BxSecond", L"BxThird"}},
                                           ServeCase{L"101", {L"BxFirst", L"BxThird"}},
                                           ServeCase{L"010", {L"BxSecond"}},
                                           ServeCase{L"000", {}}));

TEST_F(MultiLibTest, ALoadThatFailsIsTriedAgainForEachCoClass) {
  bxtest::MultiSet(L"MODE", L"fail-attach");
  TypeLibDesc record = Describe(true);
  EXPECT_TRUE(record.coclasses.empty());
  EXPECT_EQ(2u, record.dispatches.size());
  // A failed load leaves no module to reuse, so each of the three coclasses makes its own attempt.
  // Compare the single attach expected in the test above, where the first load succeeds.
  EXPECT_EQ(3, bxtest::MultiCount(L"ATTACH"));
  // With no module there is no entry point to call, so no class request reaches the library.
  EXPECT_EQ(0, bxtest::MultiCount(L"GCO"));
}

// Exceptions inside the library: the coclasses go, the entry and its
// dispatch interfaces stay, the library is freed, and the process goes on.
struct FaultCase {
  const wchar_t* mode;
  // Number of class requests the library counts before the coclasses are dropped: 0 when the fault
  // comes during attach, because no module is ever available, and 3 when it comes later, because a
  // fault for one coclass does not stop the next from being asked.
  long gcoCalls;
};

class MultiLibFaultTest : public MultiLibTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MultiLibFaultTest, DropsTheCoClassesKeepsTheRest) {
  const FaultCase& c = GetParam();
  bxtest::MultiSet(L"MODE", c.mode);
  // Describe expects S_OK here: an exception raised in the library costs coclasses but does not
  // turn the description into a failure.
  TypeLibDesc record = Describe(true);
  EXPECT_TRUE(record.coclasses.empty());
  EXPECT_EQ((std::vector<std::wstring>{L"IBxDual", L"DBxEvents"}), Names(record.dispatches));
  EXPECT_TRUE(IsEqualGUID(LIBID_BxMultiLib, record.guid));
  EXPECT_EQ(c.gcoCalls, bxtest::MultiCount(L"GCO"));

  // The loader is free for other threads, and a well-behaved description
  // works again on this one.
  bool loaded = false;
  // A second thread is needed because the loader lock can be taken again by the thread that
  // already owns it, so a lock left held would go unnoticed on this one. In that case LoadLibraryW
  // blocks and the test hangs in join instead of failing an expectation.
  std::thread other([&] {
    HMODULE m = LoadLibraryW(bxtest::BinFile(L"xparam.dll").c_str());
    loaded = m != nullptr;
    if (m) FreeLibrary(m);
  });
  // The thread writes loaded through a reference, so the flag may be read only after the join.
  other.join();
  EXPECT_TRUE(loaded);
  // Drops the MODE set above; with the fault still active the description below could not find
  // three coclasses.
  bxtest::MultiReset();
  EXPECT_EQ(3u, Describe(true).coclasses.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, MultiLibFaultTest,
                         ::testing::Values(FaultCase{L"fault-attach", 0}, FaultCase{L"gco-av", 3},
                                           FaultCase{L"gco-raise", 3}, FaultCase{L"release-av", 3}));

TEST_F(MultiLibTest, ALibraryLoadedElsewhereStaysLoaded) {
  HMODULE mine = LoadLibraryW(bxtest::MultiLibPath().c_str());
  ASSERT_NE(nullptr, mine);
  TypeLibDesc record = Describe(true);
  EXPECT_EQ(3u, record.coclasses.size());
  // The one attach is the test's own LoadLibraryW. The load made for confirmation only adds a
  // reference to the module already present.
  EXPECT_EQ(1, bxtest::MultiCount(L"ATTACH"));
  EXPECT_TRUE(bxtest::IsLoaded(L"bx_multi.dll"));
  // Exactly one reference is left: this one.
  FreeLibrary(mine);
  // Together with the check before it this pins the balance: one reference too many would keep the
  // library loaded here, one too few would have unloaded it already at the check above.
  EXPECT_FALSE(bxtest::IsLoaded(L"bx_multi.dll"));
}

TEST_F(MultiLibTest, ConfirmClassCachesTheModuleItLoads) {
  HMODULE module = nullptr;
  const std::wstring path = bxtest::MultiLibPath();
  // Serves BxFirst and refuses the other two, so one loaded module can show both answers.
  bxtest::MultiSet(L"SERVE", L"100");
  // The first call finds a null handle, loads the library and stores the module for the caller,
  // who must release it with ReleaseConfirmModule.
  EXPECT_TRUE(oxcore::ConfirmClass(&module, path, CLSID_BxFirst));
  ASSERT_NE(nullptr, module);
  HMODULE first = module;
  EXPECT_FALSE(oxcore::ConfirmClass(&module, path, CLSID_BxSecond));
  // A library id is no class id, so the answer is false just as for a coclass that is refused.
  EXPECT_FALSE(oxcore::ConfirmClass(&module, path, LIBID_BxMultiLib));
  // Neither refusal frees or replaces the cached module, and the attach count of 1 confirms that
  // nothing was loaded again.
  EXPECT_EQ(first, module);
  EXPECT_EQ(1, bxtest::MultiCount(L"ATTACH"));
  // Frees the library and sets the handle to null, which is what makes the repeated call below do
  // nothing.
  oxcore::ReleaseConfirmModule(&module);
  EXPECT_EQ(nullptr, module);
  EXPECT_EQ(1, bxtest::MultiCount(L"DETACH"));
  oxcore::ReleaseConfirmModule(&module);  // nothing left to free

  // Path and class are those that were confirmed above with the same SERVE mask, so the null
  // handle pointer alone makes the answer false.
  EXPECT_FALSE(oxcore::ConfirmClass(nullptr, path, CLSID_BxFirst));
  HMODULE none = nullptr;
  // A load that fails answers false and leaves the handle null, so there is nothing to release
  // afterwards.
  EXPECT_FALSE(oxcore::ConfirmClass(&none, path + L".absent", CLSID_BxFirst));
  EXPECT_EQ(nullptr, none);
}

TEST(DescribeTypeLib, RefusesAnEmptyPathAndFilesWithoutTypeLibrary) {
  oxtest::TempDir dir;
  ASSERT_TRUE(bxtest::StageGarbage(dir, L"x.dll"));
  TypeLibDesc record;
  EXPECT_EQ(E_INVALIDARG, DescribeTypeLib(&record, L"", true));
  // Four ways to have no type library: a file that is not a library, a missing file, and two real
  // DLLs without one. Any failure code will do for these; a fixed code, E_INVALIDARG, is expected
  // for the empty path alone.
  for (const std::wstring& path : {dir.File(L"x.dll"), dir.File(L"absent.dll"), bxtest::BinFile(L"xparam.dll"),
                                   fx::fx_notlb.Path()}) {
    // Narrows the path character by character, which is good enough for ASCII paths and affects
    // nothing but the text of a failure message.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_TRUE(FAILED(DescribeTypeLib(&record, path, true)));
  }
  EXPECT_FALSE(fx::fx_notlb.Loaded());
}

// The shared test components, each confirmed on its own.
struct FixtureCase {
  const fx::Fixture* fixture;
  // Whether the coclass survives confirmation. The entry itself and its two dispatch interfaces
  // are expected either way.
  bool coclassKept;
};

class FixtureConfirmTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureConfirmTest, KeepsTheEntryAndItsDispatchInterfaces) {
  const FixtureCase& c = GetParam();
  // The fixture objects are shared between tests, so the counts are cleared first; calls made
  // earlier would spoil the zero checks below.
  c.fixture->Reset();
  TypeLibDesc record;
  ASSERT_EQ(S_OK, DescribeTypeLib(&record, c.fixture->Path(), true));
  EXPECT_TRUE(IsEqualGUID(c.fixture->libid, record.guid));
  EXPECT_EQ(c.fixture->File(), record.file);
  EXPECT_EQ(c.coclassKept, Lists(record.coclasses, c.fixture->clsid));
  // Each of these libraries declares one coclass, so the size rules out an extra entry, which
  // Lists would not notice.
  EXPECT_EQ(c.coclassKept ? 1u : 0u, record.coclasses.size());
  EXPECT_EQ(2u, record.dispatches.size());
  EXPECT_TRUE(Lists(record.dispatches, c.fixture->iid));
  EXPECT_TRUE(Lists(record.dispatches, c.fixture->dispIid));
  EXPECT_FALSE(c.fixture->Loaded());
  // Confirmation neither initialises the library nor creates anything.
  EXPECT_EQ(0, c.fixture->Count(L"DllInitialize"));
  EXPECT_EQ(0, c.fixture->Count(L"Created"));
  // Without confirmation the coclass is listed whatever the library does.
  TypeLibDesc unconfirmed;
  ASSERT_EQ(S_OK, DescribeTypeLib(&unconfirmed, c.fixture->Path(), false));
  EXPECT_TRUE(Lists(unconfirmed.coclasses, c.fixture->clsid));
  c.fixture->Reset();
}

// The first two libraries serve their class and keep it. The last three have no entry point,
// return a failure or raise an exception, and lose the coclass while their entry stays.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureConfirmTest,
                         ::testing::Values(FixtureCase{&fx::fx_counted, true}, FixtureCase{&fx::fx_nounload, true},
                                           FixtureCase{&fx::fx_nogco, false}, FixtureCase{&fx::fx_gcofails, false},
                                           FixtureCase{&fx::fx_gcoraises, false}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           // The name becomes part of the test name, where googletest accepts only
                           // letters, digits and underscores and needs each one to be unique.
                           // Copying the characters one by one is enough for such names.
                           std::wstring n = info.param.fixture->name;
                           return std::string(n.begin(), n.end());
                         });

TEST(DescribeTypeLib, RaisingLibraryWasCalledAndFreed) {
  fx::fx_gcoraises.Reset();
  TypeLibDesc record;
  ASSERT_EQ(S_OK, DescribeTypeLib(&record, fx::fx_gcoraises.Path(), true));
  // A missing coclass alone could also mean that the library never loaded or was never asked. The
  // count of 1 shows that the call was made and that the exception came from inside it.
  EXPECT_EQ(1, fx::fx_gcoraises.Count(L"DllGetClassObject"));
  EXPECT_FALSE(fx::fx_gcoraises.Loaded());
  fx::fx_gcoraises.Reset();
}

// OxCore.dll lists its classes; confirmation keeps exactly those that its
// DllGetClassObject serves, and I18N (created only by the core) is never one.
TEST(DescribeTypeLib, OxCoreKeepsTheClassesItsClassTableServes) {
  const std::wstring path = bxtest::BinFile(L"OxCore.dll");
  // Loads the library itself to ask its DllGetClassObject directly, so the expected list comes
  // from the library and needs no update here when a class is added.
  HMODULE core = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, core);
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  // The step through void* avoids compiler warnings about a cast between unlike function pointer
  // types.
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(core, "DllGetClassObject")));
  ASSERT_NE(nullptr, getClassObject);

  std::vector<CLSID> declared = bxtest::CoClassesOf(path);
  std::vector<CLSID> served;
  for (const CLSID& clsid : declared) {
    IClassFactory* factory = nullptr;
    // Success without a factory does not count as served. The factory is released at once, so no
    // object of the library is alive when it is freed at the end.
    if (SUCCEEDED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory) {
      factory->Release();
      served.push_back(clsid);
    }
  }
  // These three checks make sure the comparison means something: at least one class is declared
  // but not served, so a confirmation that dropped nothing could not pass.
  ASSERT_TRUE(std::find(declared.begin(), declared.end(), CLSID_I18N) != declared.end());
  ASSERT_TRUE(std::find(served.begin(), served.end(), CLSID_OxCore) != served.end());
  ASSERT_TRUE(std::find(served.begin(), served.end(), CLSID_I18N) == served.end());

  TypeLibDesc all;
  ASSERT_EQ(S_OK, DescribeTypeLib(&all, path, false));
  TypeLibDesc confirmed;
  ASSERT_EQ(S_OK, DescribeTypeLib(&confirmed, path, true));
  EXPECT_TRUE(IsEqualGUID(LIBID_OxCoreLib, confirmed.guid));
  EXPECT_EQ(L"OxCore.dll", confirmed.file);
  // The sizes are checked fatally because the loops below index both lists with the same counter.
  ASSERT_EQ(declared.size(), all.coclasses.size());
  ASSERT_EQ(served.size(), confirmed.coclasses.size());
  for (size_t i = 0; i < declared.size(); ++i) EXPECT_TRUE(IsEqualGUID(declared[i], all.coclasses[i].guid));
  // The served classes were gathered in declaration order, so this also shows that dropping a
  // coclass does not reorder the rest.
  for (size_t i = 0; i < served.size(); ++i) EXPECT_TRUE(IsEqualGUID(served[i], confirmed.coclasses[i].guid));
  EXPECT_TRUE(Lists(confirmed.dispatches, IID_IOxCore));
  EXPECT_TRUE(Lists(confirmed.dispatches, IID_IMsgBus));
  EXPECT_EQ(all.dispatches.size(), confirmed.dispatches.size());

  // The library the test loaded is still there, with one reference.
  EXPECT_TRUE(bxtest::IsLoaded(L"OxCore.dll"));
  FreeLibrary(core);
}

TEST(DescribeTypeLib, DemoApplicationComponentIsConfirmed) {
  TypeLibDesc all;
  TypeLibDesc confirmed;
  const std::wstring path = bxtest::BinFile(L"ZkApplication.dll");
  ASSERT_EQ(S_OK, DescribeTypeLib(&all, path, false));
  ASSERT_EQ(S_OK, DescribeTypeLib(&confirmed, path, true));
  // Two empty lists would compare equal, so the comparison below needs at least one coclass to
  // prove anything.
  ASSERT_FALSE(all.coclasses.empty());
  EXPECT_EQ(Names(all.coclasses), Names(confirmed.coclasses));
  EXPECT_FALSE(bxtest::IsLoaded(L"ZkApplication.dll"));
}

}  // namespace
