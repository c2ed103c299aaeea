// The reporting hooks tools use to explain a scan or a failed load: the
// outcome of ConfirmClass, the observer of ScanLibraries and the diagnosis
// of LibHandleInfo::Load. Watching never changes what the scan finds.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuilderStage.h"
#include "Fixtures.h"
#include "TempDir.h"
#include "registry/ConfirmClass.h"
#include "registry/LibHandleInfo.h"
#include "registry/ScanLibraries.h"

namespace {

using oxcore::ConfirmOutcome;

struct ConfirmCase {
  // Used as the test name suffix, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  const fx::Fixture* fixture;
  // Adds ".absent" to the fixture's path, which names a file that does not exist and so forces a
  // failed load.
  bool absentFile;
  ConfirmOutcome::Kind kind;
  HRESULT result;  // kRefused only
};

class ConfirmOutcomeTest : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmOutcomeTest, SaysWhyAClassIsOrIsNotServed) {
  const ConfirmCase& c = GetParam();
  const std::wstring path = c.fixture->Path() + (c.absentFile ? L".absent" : L"");
  HMODULE module = nullptr;
  ConfirmOutcome outcome;
  const bool served = oxcore::ConfirmClass(&module, path, c.fixture->clsid, &outcome);
  // Sets the handle back to null, so the second ConfirmClass below loads the library afresh
  // instead of reusing the module of the first.
  oxcore::ReleaseConfirmModule(&module);
  // The return value and the outcome must agree: true goes with kServed and false with the four
  // other kinds.
  EXPECT_EQ(c.kind == ConfirmOutcome::kServed, served);
  EXPECT_EQ(c.kind, outcome.kind);
  // The HRESULT is compared for a refusal alone, where it is the library's own answer. The S_OK in
  // the other cases is a filler that is never looked at.
  if (c.kind == ConfirmOutcome::kRefused) {
    EXPECT_EQ(c.result, outcome.result);
  }
  if (c.kind == ConfirmOutcome::kLoadFailed || c.kind == ConfirmOutcome::kException) {
    // Requires some error code without fixing which, for a failed load as well as for an
    // exception.
    EXPECT_NE(0u, outcome.error);
  }
  // The same answer without asking for the outcome.
  EXPECT_EQ(served, oxcore::ConfirmClass(&module, path, c.fixture->clsid));
  oxcore::ReleaseConfirmModule(&module);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConfirmOutcomeTest,
    ::testing::Values(ConfirmCase{"served", &fx::fx_plain, false, ConfirmOutcome::kServed, S_OK},
                      ConfirmCase{"absent", &fx::fx_plain, true, ConfirmOutcome::kLoadFailed, S_OK},
                      ConfirmCase{"no_entry_point", &fx::fx_nogco, false, ConfirmOutcome::kNoEntryPoint, S_OK},
                      ConfirmCase{"refused", &fx::fx_gcofails, false, ConfirmOutcome::kRefused,
                                  CLASS_E_CLASSNOTAVAILABLE},
                      ConfirmCase{"raises", &fx::fx_gcoraises, false, ConfirmOutcome::kException, S_OK}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

// Collects what the scan reports, keyed by bare file name. Two files of the same name in different
// directories would overwrite each other's outcome, so the staged tree must use distinct names.
class RecordingObserver final : public oxcore::ScanObserver {
 public:
  void OnEntry(const std::wstring&, const WIN32_FIND_DATAW&) override { ++entries; }
  void OnFile(const oxcore::ScanFileReport& report) override {
    const size_t separator = report.fullPath.find_last_of(L'\\');
    // If there is no backslash, npos + 1 wraps to 0 and the whole string is taken as the name.
    const std::wstring name = report.fullPath.substr(separator + 1);
    outcomes[name] = report.outcome;
    results[name] = report.result;
    if (report.outcome == oxcore::ScanFileReport::kListed) {
      // The expectation does not stop the function, so the test for null below is still needed
      // before the record is read.
      EXPECT_NE(nullptr, report.record);
      if (report.record) listedClasses[name] = report.record->coclasses.size();
    }
    // Appends one kind per rejected coclass; a file without rejections gets no key in this map.
    for (const oxcore::RejectedClass& rejected : report.rejected) rejectedKinds[name].push_back(rejected.outcome.kind);
  }
  int entries = 0;
  std::map<std::wstring, oxcore::ScanFileReport::Outcome> outcomes;
  std::map<std::wstring, HRESULT> results;
  std::map<std::wstring, size_t> listedClasses;
  std::map<std::wstring, std::vector<ConfirmOutcome::Kind>> rejectedKinds;
};

TEST(ScanObserver, HearsEveryFileAndWhyIt) {
  oxtest::TempDir dir;
  for (const fx::Fixture* fixture : {&fx::fx_plain, &fx::fx_notlb, &fx::fx_gcofails, &fx::fx_gcoraises})
    ASSERT_TRUE(bxtest::Stage(dir, fixture->File(), fixture->Path()));
  ASSERT_TRUE(bxtest::Stage(dir, L"skip.dll", fx::fx_plain.Path()));
  // The copy is named a.dll so that its report does not replace that of fx_plain.dll in the maps
  // of the observer.
  ASSERT_TRUE(bxtest::Stage(dir, L"old\\a.dll", fx::fx_plain.Path()));
  // A directory whose name matches *.dll is counted by OnEntry but gets no OnFile report, so it
  // adds to the entry count and is absent from the expected outcomes.
  ASSERT_TRUE(bxtest::MakeDirs(dir, L"folder.dll"));
  // The excluded file is given in capitals while skip.dll is staged in small letters, so the match
  // has to ignore case.
  const std::vector<std::wstring> none, excludeDirs{L"old"}, excludeFiles{L"SKIP.DLL"};

  RecordingObserver observer;
  std::vector<oxcore::TypeLibDesc> watched, plain;
  // Both scans get the same arguments apart from the observer, so any difference between the two
  // lists would come from watching.
  oxcore::ScanLibraries(&watched, dir.Path(), true, true, none, excludeDirs, excludeFiles, &observer);
  oxcore::ScanLibraries(&plain, dir.Path(), true, true, none, excludeDirs, excludeFiles);

  ASSERT_EQ(plain.size(), watched.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].path, watched[i].path);
    EXPECT_EQ(plain[i].coclasses.size(), watched[i].coclasses.size());
  }
  using Outcome = oxcore::ScanFileReport::Outcome;
  const std::map<std::wstring, Outcome> expected = {
      {L"fx_plain.dll", Outcome::kListed},      {L"fx_notlb.dll", Outcome::kNotDescribed},
      {L"fx_gcofails.dll", Outcome::kListed},   {L"fx_gcoraises.dll", Outcome::kListed},
      {L"skip.dll", Outcome::kExcludedFile},    {L"a.dll", Outcome::kExcludedDir}};
  // Comparing the whole map also proves that no further file was reported, folder.dll included.
  EXPECT_EQ(expected, observer.outcomes);
  EXPECT_TRUE(FAILED(observer.results[L"fx_notlb.dll"]));
  EXPECT_EQ(1u, observer.listedClasses[L"fx_plain.dll"]);
  // The file counts as kListed with 0 classes: the refusal removes its coclass and appears among
  // the rejected ones, while the entry stays.
  EXPECT_EQ(0u, observer.listedClasses[L"fx_gcofails.dll"]);
  EXPECT_EQ(std::vector<ConfirmOutcome::Kind>{ConfirmOutcome::kRefused}, observer.rejectedKinds[L"fx_gcofails.dll"]);
  EXPECT_EQ(std::vector<ConfirmOutcome::Kind>{ConfirmOutcome::kException},
            observer.rejectedKinds[L"fx_gcoraises.dll"]);
  // Every "*.dll" entry: five files and a folder at the top, old\a.dll below.
  EXPECT_EQ(7, observer.entries);
}

// One expected diagnosis: either the module is there, or one of the two reasons for its absence is
// set.
struct LoadCase {
  const char* name;
  std::wstring path;
  bool loaded;
  bool noGetClassObject;
  DWORD loadError;
};

TEST(LibHandleInfoDiagnosis, SaysWhyALibraryDidNotLoad) {
  // The second library exists but lacks the entry point. Its module is still expected to be null,
  // with loadError 0, so noGetClassObject is what tells it apart from a file that could not be
  // loaded.
  const LoadCase cases[] = {
      {"loads", fx::fx_plain.Path(), true, false, 0},
      {"no DllGetClassObject", fx::fx_nogco.Path(), false, true, 0},
      {"absent", fx::fx_plain.Path() + L".absent", false, false, ERROR_MOD_NOT_FOUND},
  };
  for (const LoadCase& c : cases) {
    oxcore::LibHandleInfo::Diagnosis diagnosis;
    // A value none of the cases expects, so the zeros in the first two cases must have been
    // written by Load and cannot be left over.
    diagnosis.loadError = 12345;
    std::shared_ptr<oxcore::LibHandleInfo> handle = oxcore::LibHandleInfo::Load(c.path, &diagnosis);
    // Load returns an object even when the library did not load; failure shows as a null module
    // inside it, so callers have to test the module and not the pointer.
    ASSERT_NE(nullptr, handle) << c.name;
    EXPECT_EQ(c.loaded, handle->module != nullptr) << c.name;
    EXPECT_EQ(c.noGetClassObject, diagnosis.noGetClassObject) << c.name;
    EXPECT_EQ(c.loadError, diagnosis.loadError) << c.name;
  }
}

}  // namespace
