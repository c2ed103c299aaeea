// ReadRuntimeOptions: what a document overrides and what it leaves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/XParamModule.h"
#include "core/RuntimeOptionsFile.h"

namespace {

using oxcore::RuntimeOptions;
using List = std::vector<std::wstring>;

// The options a document is read over: every field differs from what the
// documents below set.
RuntimeOptions Start() {
  // RebuildRuntime and ScanDirRecursive keep their defaults, which the UNCHANGED rows expect to be
  // false.
  RuntimeOptions o;
  o.RemakeRegFile = true;
  o.ConfirmCoClass = true;
  o.IncludeDir = {L"inc"};
  // Two entries, so that a partial replacement shows: reading the single item d1 must give {d1},
  // not {d1, exd2}.
  o.ExcludeDir = {L"exd1", L"exd2"};
  o.ExcludeFile = {L"exf"};
  return o;
}

// One document and the complete state expected after reading it over Start(). A row names all
// seven fields, so an option that changes by accident fails as well.
struct OptionsCase {
  const char* label;
  const char* content;  // null: no file
  // Tells whether the document could be read, not whether it changed anything: "root_only" expects
  // true with every field unchanged.
  bool result;
  // Expected fields; the lists as they must be after the read.
  bool remake, rebuild, confirm, recursive;
  // Compared as whole vectors, so order, letter case and empty entries count.
  List include, excludeDir, excludeFile;
};

// The fields of Start(), for rows that must change nothing.
#define UNCHANGED true, false, true, false, {L"inc"}, {L"exd1", L"exd2"}, {L"exf"}

// Reading an options file needs the document binding, so each case binds it and gives it back.
class OptionsTest : public ::testing::TestWithParam<OptionsCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)); }
  // gtest calls this even when an assertion in SetUp or in the test body failed.
  void TearDown() override { oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments); }
};

TEST_P(OptionsTest, ReadsOverEarlierValues) {
  const OptionsCase& c = GetParam();
  oxtest::TempDir dir;
  const std::wstring path = dir.File(L"oxoptions.xml");
  // A null content leaves the path without a file; "" creates an empty one. That is the difference
  // between the rows "missing" and "empty".
  if (c.content) {
    ASSERT_TRUE(oxtest::WriteTextFile(path, c.content));
  }
  // Starts afresh for each row, so no row sees what another one read.
  RuntimeOptions o = Start();
  EXPECT_EQ(c.result, oxcore::ReadRuntimeOptions(path, &o));
  EXPECT_EQ(c.remake, o.RemakeRegFile);
  EXPECT_EQ(c.rebuild, o.RebuildRuntime);
  EXPECT_EQ(c.confirm, o.ConfirmCoClass);
  EXPECT_EQ(c.recursive, o.ScanDirRecursive);
  EXPECT_EQ(c.include, o.IncludeDir);
  EXPECT_EQ(c.excludeDir, o.ExcludeDir);
  EXPECT_EQ(c.excludeFile, o.ExcludeFile);
}

// Booleans and lists follow different rules. For a boolean the first element of a name counts, and
// a value that does not read, such as "no" or "2", keeps the earlier one. For a list the items in
// the document together replace the earlier entries: i1, i2 and sub\i3 push out inc even with
// other elements between them. An empty <ExcludeDir/> gives one empty entry, not an empty list.
// Only direct children of the root count, whatever the root is called.
INSTANTIATE_TEST_SUITE_P(
    Documents, OptionsTest,
    ::testing::Values(
        // Unreadable: false, nothing changes.
        OptionsCase{"missing", nullptr, false, UNCHANGED},
        OptionsCase{"empty", "", false, UNCHANGED},
        OptionsCase{"blank", " \r\n ", false, UNCHANGED},
        OptionsCase{"malformed", "<o><RemakeRegFile>false</Remake></o>", false, UNCHANGED},
        OptionsCase{"truncated", "<oxoptions><RemakeRegFile>false</RemakeRegFile><ExcludeFile>a", false, UNCHANGED},
        OptionsCase{"two_roots", "<o/><o/>", false, UNCHANGED},
        // Readable: only what the document holds changes.
        OptionsCase{"root_only", "<oxoptions/>", true, UNCHANGED},
        OptionsCase{"foreign_children_only", "<oxoptions><Verbose>true</Verbose><Include>x</Include></oxoptions>",
                    true, UNCHANGED},
        OptionsCase{"every_bool_flipped",
                    "<oxoptions><RemakeRegFile>false</RemakeRegFile><RebuildRuntime>true</RebuildRuntime>"
                    "<ConfirmCoClass>0</ConfirmCoClass><ScanDirRecursive>1</ScanDirRecursive></oxoptions>",
                    true, false, true, false, true, {L"inc"}, {L"exd1", L"exd2"}, {L"exf"}},
        OptionsCase{"bools_in_any_case_and_typed",
                    "<Whatever><RemakeRegFile>FALSE</RemakeRegFile><RebuildRuntime>True</RebuildRuntime>"
                    "<ScanDirRecursive xp.type=\"bool\">true</ScanDirRecursive></Whatever>",
                    true, false, true, true, true, {L"inc"}, {L"exd1", L"exd2"}, {L"exf"}},
        OptionsCase{"bools_that_do_not_read_keep_their_value",
                    "<o><RemakeRegFile>no</RemakeRegFile><RebuildRuntime>2</RebuildRuntime>"
                    "<ConfirmCoClass/><ScanDirRecursive xp.type=\"blob\">AQ==</ScanDirRecursive></o>",
                    true, UNCHANGED},
        OptionsCase{"first_bool_of_a_name_wins",
                    "<o><RemakeRegFile>false</RemakeRegFile><RemakeRegFile>true</RemakeRegFile></o>", true, false,
                    false, true, false, {L"inc"}, {L"exd1", L"exd2"}, {L"exf"}},
        OptionsCase{"two_exclude_files_in_document_order",
                    "<o><ExcludeFile>b.dll</ExcludeFile><Other/><ExcludeFile>A.DLL</ExcludeFile></o>", true, true,
                    false, true, false, {L"inc"}, {L"exd1", L"exd2"}, {L"b.dll", L"A.DLL"}},
        OptionsCase{"every_list_replaced_interleaved",
                    "<o><IncludeDir>i1</IncludeDir><ExcludeDir>d1</ExcludeDir><IncludeDir>i2</IncludeDir>"
                    "<ExcludeFile>f1</ExcludeFile><IncludeDir>sub\\i3</IncludeDir></o>",
                    true, true, false, true, false, {L"i1", L"i2", L"sub\\i3"}, {L"d1"}, {L"f1"}},
        OptionsCase{"non_string_items_give_empty_entries",
                    "<o><IncludeDir xp.type=\"int\">5</IncludeDir><IncludeDir>x</IncludeDir><ExcludeDir/></o>", true,
                    true, false, true, false, {L"", L"x"}, {L""}, {L"exf"}},
        OptionsCase{"nested_items_are_not_list_items",
                    "<o><group><ExcludeFile>x.dll</ExcludeFile></group></o>", true, UNCHANGED},
        OptionsCase{"text_kept_as_written",
                    "<o><ExcludeFile> sp ace.dll </ExcludeFile><ExcludeFile>\xc3\x9c\x6e\xc3\xaf.dll</ExcludeFile>"
                    "<ExcludeFile>a&amp;b.dll</ExcludeFile></o>",
                    true, true, false, true, false, {L"inc"}, {L"exd1", L"exd2"},
                    {L" sp ace.dll ", L"\u00dcn\u00ef.dll", L"a&b.dll"}}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.label); });

// A plain TEST without the fixture, because here the binding must be absent during the read.
TEST(OptionsFileTest, WithoutTheDocumentBindingNothingIsRead) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"oxoptions.xml"), "<o><RemakeRegFile>false</RemakeRegFile></o>"));
  // The file exists and is well formed, so the missing binding is the only reason left for the
  // read to fail.
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
  RuntimeOptions o = Start();
  EXPECT_FALSE(oxcore::ReadRuntimeOptions(dir.File(L"oxoptions.xml"), &o));
  // The document says false and Start() says true, so true shows that nothing was applied.
  EXPECT_TRUE(o.RemakeRegFile);
  // Also covers a null target, which must give false. It is tried without the binding only.
  EXPECT_FALSE(oxcore::ReadRuntimeOptions(dir.File(L"oxoptions.xml"), nullptr));
}

}  // namespace
