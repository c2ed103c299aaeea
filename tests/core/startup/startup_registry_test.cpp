// LoadRuntimeRegistry in-process, on staged directories: every row of the
// decision table, with the registry's contents checked directly.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "StartupCases.h"
#include "TempDir.h"
#include "base/XParamModule.h"
#include "core/RuntimeOptionsFile.h"
#include "core/StartupRegistry.h"

namespace {

using oxcore::CComRuntime;
using oxcore::LoadRuntimeRegistry;
using oxcore::RuntimeOptions;
using oxtest::StartupCase;

// Runs LoadRuntimeRegistry against fresh temporary directories and checks its return value, the
// CComRuntime it leaves behind and the files on disk. The parameterised test takes its rows from
// StartupCases; the edge tests cover a prefilled registry, an empty directory path and a null
// target. The kDocuments binding has to be held around the loading: the fixture does this for each
// row, while the edge tests bind and release it themselves.
class StartupRegistryTest : public ::testing::TestWithParam<StartupCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)); }
  void TearDown() override { oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments); }
};

TEST_P(StartupRegistryTest, FollowsTheDecisionTable) {
  const StartupCase& c = GetParam();
  oxtest::TempDir dir;
  // OxCore.dll is the component library a scan finds.
  ASSERT_TRUE(oxtest::CopyBuilt(dir, {L"OxCore.dll"}));
  ASSERT_TRUE(oxtest::StageStartupFiles(dir.Path(), c));
  RuntimeOptions options;
  oxcore::ReadRuntimeOptions(dir.File(L"oxoptions.xml"), &options);
  // A row whose staged options don't parse to its flags stops here, before it can show up as a
  // wrong load result.
  ASSERT_EQ(c.remake, options.RemakeRegFile);
  ASSERT_EQ(c.rebuild, options.RebuildRuntime);

  std::unique_ptr<CComRuntime> runtime;  // the step creates it
  EXPECT_EQ(c.result, LoadRuntimeRegistry(&runtime, options, dir.Path()));
  ASSERT_TRUE(runtime);
  oxtest::ExpectSource(*runtime, c.source);
  oxtest::ExpectStartupFiles(dir.Path(), c);
}

// The label becomes part of the test name, so labels must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(DecisionTable, StartupRegistryTest, ::testing::ValuesIn(oxtest::StartupCases()),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.label); });

TEST(StartupRegistryEdgeTest, UsableRuntimeReplacesWhatTheRegistryHeld) {
  ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments));
  oxtest::TempDir dir;
  // Relies on the table's order: the first row must be one that loads from the cached source, as
  // expected below.
  const StartupCase& usable = oxtest::StartupCases().front();
  ASSERT_TRUE(oxtest::StageStartupFiles(dir.Path(), usable));
  auto runtime = std::make_unique<CComRuntime>();
  CComRuntime* before = runtime.get();
  oxcore::ComEntry stale;
  stale.guid = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // Seeds an entry the staged files should not supply; its absence after loading shows that old
  // contents are dropped, not merged.
  runtime->coclasses.emplace(stale.guid, stale);
  EXPECT_TRUE(LoadRuntimeRegistry(&runtime, RuntimeOptions(), dir.Path()));
  EXPECT_EQ(before, runtime.get());  // an existing registry is filled, not replaced
  EXPECT_EQ(nullptr, runtime->FindCoClass(stale.guid));
  oxtest::ExpectSource(*runtime, oxtest::Source::kCached);
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
}

TEST(StartupRegistryEdgeTest, NoApplicationDirectoryTouchesNoFile) {
  ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments));
  oxtest::TempDir cwd;
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  // With an empty directory path, a bare file name would resolve against the current directory, so
  // stray files would land here.
  ASSERT_TRUE(SetCurrentDirectoryW(cwd.Path().c_str()));
  std::unique_ptr<CComRuntime> runtime;
  EXPECT_FALSE(LoadRuntimeRegistry(&runtime, RuntimeOptions(), L""));
  // Restored before the next ASSERT, which returns on failure and would leave the process inside a
  // directory due for removal.
  SetCurrentDirectoryW(old);
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(runtime->coclasses.empty());
  EXPECT_FALSE(oxtest::FileExists(cwd.File(L"default.oxreg")));
  EXPECT_FALSE(oxtest::FileExists(cwd.File(L"runtime.xml")));
  EXPECT_FALSE(LoadRuntimeRegistry(nullptr, RuntimeOptions(), cwd.Path()));
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
}

}  // namespace
