// The unload pass and the release rule: which libraries go, how often
// DllCanUnloadNow is asked, DllFinalize and reloading.
#include "LoaderTest.h"

namespace loadertest {
namespace {

using UnloadTest = LoaderTest;

TEST_F(UnloadTest, ALibraryThatRefusesStaysLoaded) {
  const fx::Fixture& f = fx::fx_counted;
  ASSERT_EQ(S_OK, Activate(f));
  f.Set(L"CANUNLOAD", L"0");
  EXPECT_EQ(S_OK, runtime_->UnloadUnused());
  // The pass answers S_OK even though the library refused; TryUnload reports the refusal itself.
  EXPECT_EQ(E_FAIL, Library(f).TryUnload());
  EXPECT_TRUE(f.Loaded());
  // One question from the pass and one from TryUnload. A refusal ends the matter, so the release
  // rule does not ask again as it does after a yes.
  EXPECT_EQ(2, f.Count(L"DllCanUnloadNow"));
  EXPECT_EQ(0, f.Count(L"DllFinalize"));
  // Still served without loading again.
  ASSERT_EQ(S_OK, Activate(f));
  EXPECT_EQ(1, f.Count(L"DllInitialize"));
  // With the switch cleared the library answers by its live objects again; still refusing, it
  // would stay loaded when the registry is destroyed.
  f.Set(L"CANUNLOAD", nullptr);
}

TEST_F(UnloadTest, ALibraryThatAgreesIsFreedAndLoadedAgainOnDemand) {
  const fx::Fixture& f = fx::fx_counted;
  ASSERT_EQ(S_OK, Activate(f));
  f.Set(L"CANUNLOAD", L"1");
  EXPECT_EQ(S_OK, runtime_->UnloadUnused());
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(2, f.Count(L"DllCanUnloadNow"));  // the pass, then the release rule
  EXPECT_EQ(1, f.Count(L"DllFinalize"));
  EXPECT_EQ(nullptr, Library(f).Handle());
  // Nothing left to unload.
  EXPECT_EQ(E_FAIL, Library(f).TryUnload());
  EXPECT_EQ(2, f.Count(L"DllCanUnloadNow"));

  ASSERT_EQ(S_OK, Activate(f));
  EXPECT_TRUE(f.Loaded());
  EXPECT_EQ(2, f.Count(L"DllInitialize"));
  // The class object is fetched again after the reload; one kept from the first load would point
  // into freed code.
  EXPECT_EQ(2, f.Count(L"DllGetClassObject"));
  EXPECT_EQ(S_OK, Library(f).TryUnload());
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(2, f.Count(L"DllFinalize"));
}

TEST_F(UnloadTest, LiveObjectsKeepALibraryLoaded) {
  const fx::Fixture& f = fx::fx_counted;
  IFxThing* thing = nullptr;
  ASSERT_EQ(S_OK, Create(f, &thing));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, ClassObject(f.clsid, &factory));
  runtime_->UnloadUnused();
  EXPECT_TRUE(f.Loaded());
  thing->Release();
  runtime_->UnloadUnused();  // the factory is still held
  EXPECT_TRUE(f.Loaded());
  factory->Release();
  runtime_->UnloadUnused();
  EXPECT_FALSE(f.Loaded());
  EXPECT_EQ(1, f.Count(L"DllFinalize"));
  // The first two passes are refused after one question each; the third asks once for the pass and
  // once for the release rule: 1 + 1 + 2 = 4.
  EXPECT_EQ(4, f.Count(L"DllCanUnloadNow"));
}

TEST_F(UnloadTest, ALibraryWithoutCanUnloadIsNeverFreed) {
  const fx::Fixture& f = fx::fx_nounload;
  ASSERT_EQ(S_OK, Activate(f));
  EXPECT_EQ(E_FAIL, Library(f).TryUnload());
  runtime_->UnloadUnused();
  // Even destroying the registry leaves this library in the process, without DllFinalize.
  runtime_.reset();
  EXPECT_TRUE(f.Loaded());
  EXPECT_EQ(0, f.Count(L"DllFinalize"));
  EXPECT_EQ(1, f.Count(L"DllInitialize"));
}

struct DestructionCase {
  const char* label;
  const wchar_t* canUnload;  // the switch; null: as the live objects say
  bool holdObject;
  bool freed;
};

class RegistryDestructionTest : public LoaderTest, public ::testing::WithParamInterface<DestructionCase> {};

TEST_P(RegistryDestructionTest, AppliesTheReleaseRule) {
  const DestructionCase& c = GetParam();
  const fx::Fixture& f = fx::fx_counted;
  IFxThing* thing = nullptr;
  ASSERT_EQ(S_OK, Create(f, &thing));
  if (!c.holdObject) {
    thing->Release();
    thing = nullptr;
  }
  // Set after the object was created, so it affects only the answer given while the registry is
  // destroyed.
  f.Set(L"CANUNLOAD", c.canUnload);
  runtime_.reset();
  // Destruction applies the release rule alone, without a pass before it, hence one question and
  // not two.
  EXPECT_EQ(1, f.Count(L"DllCanUnloadNow"));
  EXPECT_EQ(c.freed ? 1 : 0, f.Count(L"DllFinalize"));
  EXPECT_EQ(!c.freed, f.Loaded());
  // The object's code lives in the library, so it has to be released before FreeLibrary below
  // unmaps it.
  if (thing) thing->Release();
  // Drop the reference the registry left behind so later tests start clean.
  if (!c.freed) FreeLibrary(GetModuleHandleW(f.File().c_str()));
  EXPECT_FALSE(f.Loaded());
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryDestructionTest,
                         ::testing::Values(DestructionCase{"idle", nullptr, false, true},
                                           DestructionCase{"object_alive", nullptr, true, false},
                                           DestructionCase{"refuses", L"0", false, false}),
                         [](const ::testing::TestParamInfo<DestructionCase>& info) { return info.param.label; });

TEST_F(UnloadTest, UnloadPassAsksOnlyLoadedLibraries) {
  // Nothing has been activated yet, so no fixture may be asked.
  EXPECT_EQ(S_OK, runtime_->UnloadUnused());
  for (const fx::Fixture* f : fx::kAll) EXPECT_EQ(0, f->Count(L"DllCanUnloadNow")) << f->name;
  ASSERT_EQ(S_OK, Activate(fx::fx_notlb));
  runtime_->UnloadUnused();
  EXPECT_FALSE(fx::fx_notlb.Loaded());
  EXPECT_EQ(0, fx::fx_counted.Count(L"DllCanUnloadNow"));
  // Only the activated library is asked, by the pass and then by the release rule.
  EXPECT_EQ(2, fx::fx_notlb.Count(L"DllCanUnloadNow"));
}

}  // namespace
}  // namespace loadertest
