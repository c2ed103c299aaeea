// oxreg why: for every fixture that cannot be activated, the step that
// breaks and the reason; for the one that can, every step passes.
#include <gtest/gtest.h>

#include <vector>

#include "OxregRun.h"

namespace {

using oxregtest::Arg;
using oxregtest::Has;
using oxregtest::Narrow;
using oxregtest::Oxreg;

// One call of why: the parts must all appear in the output, but their order is not checked.
struct WhyCase {
  const char* name;
  std::wstring target;  // CLSID text or class name
  unsigned long exitCode;
  std::vector<std::string> parts;
};

// Scanned without confirmation, so that the registry lists the classes the
// libraries do not serve; then fx_plain.dll is removed and fx_counted.dll
// is replaced by a copy that does not load.
class OxregWhy : public ::testing::TestWithParam<WhyCase> {
 protected:
  // The directory is staged and scanned once for the whole suite, which works because the cases
  // only run why on it and stage nothing themselves.
  static void SetUpTestSuite() {
    dir_ = new oxtest::TempDir();
    ASSERT_TRUE(oxregtest::StageFixtures(*dir_, {&fx::fx_counted, &fx::fx_nounload, &fx::fx_notlb, &fx::fx_nogco,
                                                 &fx::fx_gcofails, &fx::fx_gcoraises, &fx::fx_plain}));
    oxtest::ChildResult scan = Oxreg(L"scan " + Arg(dir_->Path()));
    ASSERT_EQ(0u, scan.exitCode) << scan.output;
    ASSERT_TRUE(DeleteFileW(dir_->File(fx::fx_plain.File()).c_str()));
    // The replacement takes the original's file name and comes after the scan, so the registry
    // entry still fits: the file step passes and the load step is the one that breaks.
    ASSERT_TRUE(oxregtest::StageUnloadable(*dir_, fx::fx_counted, fx::fx_counted.File()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    // A null pointer marks that no directory is staged; SetUpTestSuite fills it again.
    dir_ = nullptr;
  }
  static oxtest::TempDir* dir_;
};

oxtest::TempDir* OxregWhy::dir_ = nullptr;

TEST_P(OxregWhy, NamesTheStepThatBreaks) {
  const WhyCase& c = GetParam();
  // The target is passed without quotes, so a CLSID or class name used in a case must not contain
  // blanks.
  oxtest::ChildResult run = Oxreg(L"why " + Arg(dir_->Path()) + L" " + c.target);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
  for (const std::string& part : c.parts) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
}

// Builds the closing verdict: Breaks("load") gives: does not activate: it breaks at "load".
std::string Breaks(const char* step) { return std::string("does not activate: it breaks at \"") + step + "\""; }

// Exit code 0 means that the class activates, 1 that a step breaks, and 2 that the question has no
// single answer. FxThing is such a case, since several fixtures use that class name and only a
// CLSID can choose between them. Where an "[ok]" part precedes the "[FAIL]" part, the case also
// proves that the earlier step was passed.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OxregWhy,
    ::testing::Values(
        WhyCase{"serves", fx::fx_nounload.clsidText, 0,
                {"[ok]   file:", "[ok]   load:", "[ok]   class object:", "[ok]   object: created",
                 "[ok]   interface IFxThing:", "activates"}},
        WhyCase{"missing", fx::fx_plain.clsidText, 1,
                {"[FAIL] file:", "fx_plain.dll does not exist", "CO_E_DLLNOTFOUND", Breaks("file")}},
        WhyCase{"does not load", fx::fx_counted.clsidText, 1,
                {"[ok]   file:", "[FAIL] load: LoadLibraryW failed:", "(error 126)", Breaks("load")}},
        WhyCase{"no DllGetClassObject", fx::fx_nogco.clsidText, 1,
                {"[ok]   load:", "[FAIL] DllGetClassObject: the library does not export it", Breaks("DllGetClassObject")}},
        WhyCase{"refuses", fx::fx_gcofails.clsidText, 1,
                {"[FAIL] class object: DllGetClassObject answered 0x80040111 CLASS_E_CLASSNOTAVAILABLE",
                 Breaks("class object")}},
        WhyCase{"raises", fx::fx_gcoraises.clsidText, 1,
                {"[FAIL] class object: DllGetClassObject raised 0x", Breaks("class object")}},
        WhyCase{"no type library", fx::fx_notlb.clsidText, 1,
                {"[FAIL] registry:", "REGDB_E_CLASSNOTREG", "a fresh scan of the directory does not list it either",
                 "fx_notlb.dll: no type library", Breaks("registry")}},
        WhyCase{"unknown name", L"NoSuchThing", 1, {"does not list a class named NoSuchThing", Breaks("registry")}},
        WhyCase{"ambiguous name", L"FxThing", 2, {"classes are named FxThing", Narrow(fx::fx_gcofails.clsidText)}}),
    [](const ::testing::TestParamInfo<WhyCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The second library arrives after the scan, so default.oxreg knows only fx_counted. The lookup
// therefore fails with exit code 1, but the output names the library that holds the class and the
// files to delete.
TEST(OxregWhyStale, ClassAddedAfterTheScanIsFoundByAFreshScan) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_counted}));
  // This scan must run before fx_plain is staged, or the registry would not be out of date.
  ASSERT_EQ(0u, Oxreg(L"scan " + Arg(dir.Path())).exitCode);
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_plain}));
  oxtest::ChildResult run = Oxreg(L"why " + Arg(dir.Path()) + L" " + fx::fx_plain.clsidText);
  EXPECT_EQ(1u, run.exitCode) << run.output;
  EXPECT_TRUE(Has(run.output, "a fresh scan lists it in fx_plain.dll")) << run.output;
  EXPECT_TRUE(Has(run.output, "delete runtime.xml and default.oxreg")) << run.output;
}

}  // namespace
