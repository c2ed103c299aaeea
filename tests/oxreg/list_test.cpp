// oxreg list: the registry a core would start with, as a table, as the
// runtime document and as JSON (read back here).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "OxregRun.h"

namespace {

using oxregtest::Arg;
using oxregtest::Has;
using oxregtest::Narrow;
using oxregtest::Oxreg;

// A directory scanned by oxreg itself, then with fx_plain.dll removed so
// that its entry names a missing file.
class OxregList : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so no test reports on a
    // half-staged directory.
    ASSERT_TRUE(oxregtest::StageFixtures(dir_, {&fx::fx_counted, &fx::fx_gcofails, &fx::fx_plain}));
    oxtest::ChildResult scan = Oxreg(L"scan " + Arg(dir_.Path()));
    ASSERT_EQ(0u, scan.exitCode) << scan.output;
    // The order matters: the scan has to see all three libraries, so that the registry keeps three
    // entries while only two files are left on disk.
    ASSERT_TRUE(DeleteFileW(dir_.File(fx::fx_plain.File()).c_str()));
  }
  oxtest::TempDir dir_;
};

// The counts stay at three although one file is gone: list reports what the registry says and
// marks the missing file in its row instead of dropping the entry.
TEST_F(OxregList, TableNamesClassesTypeLibrariesAndMissingFiles) {
  oxtest::ChildResult run = Oxreg(L"list " + Arg(dir_.Path()));
  EXPECT_EQ(0u, run.exitCode) << run.output;
  EXPECT_TRUE(Has(run.output, ": default.oxreg (merged)")) << run.output;
  EXPECT_TRUE(Has(run.output, "classes (3):")) << run.output;
  EXPECT_TRUE(Has(run.output, "type libraries (3):")) << run.output;
  for (const fx::Fixture* fixture : {&fx::fx_counted, &fx::fx_gcofails, &fx::fx_plain}) {
    EXPECT_TRUE(Has(run.output, Narrow(fixture->clsidText))) << run.output;
    EXPECT_TRUE(Has(run.output, Narrow(fixture->libidText))) << run.output;
  }
  // The verdict is looked up in the library's own row, because "missing" found somewhere in the
  // whole output would not say which library it belongs to.
  EXPECT_TRUE(Has(oxregtest::LineWith(run.output, " fx_plain.dll "), "missing")) << run.output;
  EXPECT_TRUE(Has(oxregtest::LineWith(run.output, " fx_counted.dll "), "present")) << run.output;
}

TEST_F(OxregList, JsonReadsBackToTheSameRegistry) {
  oxtest::ChildResult run = Oxreg(L"list --json " + Arg(dir_.Path()));
  ASSERT_EQ(0u, run.exitCode) << run.output;
  // With exceptions switched off, text that is not JSON gives a discarded value instead of a
  // throw, so the next assertion can fail with the raw output in its message. The check has to
  // come before the value is indexed.
  nlohmann::json parsed = nlohmann::json::parse(run.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << run.output;
  EXPECT_TRUE(Has(parsed["source"].get<std::string>(), "default.oxreg"));
  ASSERT_EQ(3u, parsed["classes"].size());
  // A set makes the comparison independent of the order of the entries. It would also swallow a
  // repeated CLSID, which is why the size of the array is asserted first.
  std::set<std::string> clsids;
  for (const auto& item : parsed["classes"]) {
    clsids.insert(item["clsid"].get<std::string>());
    // The three fixtures share their class name and library name, so the CLSID is what tells the
    // entries apart.
    EXPECT_EQ("FxThing", item["name"].get<std::string>());
    EXPECT_EQ("FxLib", item["typelib"].get<std::string>());
  }
  EXPECT_EQ((std::set<std::string>{Narrow(fx::fx_counted.clsidText), Narrow(fx::fx_gcofails.clsidText),
                                   Narrow(fx::fx_plain.clsidText)}),
            clsids);
  ASSERT_EQ(3u, parsed["typelibs"].size());
  for (const auto& item : parsed["typelibs"]) {
    // The deleted library is recognised by its LIBID. For fx_plain, plain is true and "exists"
    // must be false; for the other two it must be true.
    const bool plain = item["libid"].get<std::string>() == Narrow(fx::fx_plain.libidText);
    EXPECT_EQ(!plain, item["exists"].get<bool>()) << item.dump();
    EXPECT_TRUE(Has(item["file"].get<std::string>(), item["path"].get<std::string>())) << item.dump();
  }
  // Six dispatches for three libraries, so an entry keeps them even when its file is missing.
  EXPECT_EQ(6u, parsed["dispatches"].size());
}

// One directory goes through three states: default.oxreg alone, then a runtime.xml beside it, then
// the same runtime.xml with RebuildRuntime set. Each step builds on the files left by the one
// before, so their order can't be changed.
TEST_F(OxregList, XmlIsTheRuntimeDocumentAndRuntimeXmlWinsOnceWritten) {
  oxtest::ChildResult xml = Oxreg(L"list --xml " + Arg(dir_.Path()));
  ASSERT_EQ(0u, xml.exitCode) << xml.output;
  EXPECT_TRUE(Has(xml.output, "<OxComRuntime>")) << xml.output;
  EXPECT_TRUE(Has(xml.output, "<clsid>" + Narrow(fx::fx_plain.clsidText) + "</clsid>")) << xml.output;

  // A runtime document with one class of its own is what start-up reads.
  ASSERT_TRUE(oxtest::WriteTextFile(
      dir_.File(L"runtime.xml"),
      "<OxComRuntime><libraries><lib><libid>" + Narrow(fx::fx_counted.libidText) +
          "</libid><name>FxLib</name><path>fx_counted.dll</path></lib></libraries><coclasses><coclass><clsid>" +
          Narrow(fx::fx_counted.clsidText) + "</clsid><name>FxThing</name><libid>" + Narrow(fx::fx_counted.libidText) +
          "</libid></coclass></coclasses><dispatches/></OxComRuntime>"));
  // default.oxreg still lists three classes, so a count of one shows that runtime.xml replaces it
  // and is not merged with it.
  oxtest::ChildResult json = Oxreg(L"list --json " + Arg(dir_.Path()));
  ASSERT_EQ(0u, json.exitCode) << json.output;
  nlohmann::json parsed = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.output;
  EXPECT_TRUE(Has(parsed["source"].get<std::string>(), "runtime.xml"));
  EXPECT_EQ(1u, parsed["classes"].size());

  // RebuildRuntime makes start-up ignore it again.
  ASSERT_TRUE(oxtest::WriteTextFile(dir_.File(L"oxoptions.xml"),
                                    "<o><RebuildRuntime xp.type=\"bool\">true</RebuildRuntime></o>"));
  // Back to three classes while runtime.xml is still on disk: the option alone changes the answer.
  oxtest::ChildResult rebuilt = Oxreg(L"list " + Arg(dir_.Path()));
  EXPECT_EQ(0u, rebuilt.exitCode) << rebuilt.output;
  EXPECT_TRUE(Has(rebuilt.output, "runtime.xml is ignored: RebuildRuntime is set")) << rebuilt.output;
  EXPECT_TRUE(Has(rebuilt.output, "classes (3):")) << rebuilt.output;
}

// Without a registry the exit code is 1 in both formats, yet --json still prints a document that
// parses, with a null source and no classes, so a reader of the JSON needs no special case.
TEST(OxregListEmpty, DirectoryWithoutRegistrySaysStartUpWouldScan) {
  oxtest::TempDir dir;
  oxtest::ChildResult run = Oxreg(L"list " + Arg(dir.Path()));
  EXPECT_EQ(1u, run.exitCode) << run.output;
  EXPECT_TRUE(Has(run.output, "start-up would scan the directory")) << run.output;
  oxtest::ChildResult json = Oxreg(L"list --json " + Arg(dir.Path()));
  EXPECT_EQ(1u, json.exitCode) << json.output;
  nlohmann::json parsed = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.output;
  EXPECT_TRUE(parsed["source"].is_null());
  EXPECT_TRUE(parsed["classes"].empty());
}

}  // namespace
