// MakeDefaultRegFile: the scan written as "default.oxreg" in the root, read
// back with the registry document reader.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuilderStage.h"
#include "Fixtures.h"
#include "TempDir.h"
#include "base/XParamModule.h"
#include "registry/MakeDefaultRegFile.h"
#include "registry/RegistryDocuments.h"
#include "registry/ScanLibraries.h"

namespace {

using oxcore::MakeDefaultRegFile;
using oxcore::TypeDesc;
using oxcore::TypeLibDesc;

// The document binding is shared by the whole suite: both writing default.oxreg and reading it
// back happen while it is held. A test that releases it has to bind it again before it ends.
class MakeDefaultRegFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)); }
  static void TearDownTestSuite() { oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments); }

  // Leaves the last three arguments empty, like the three empty lists passed to ScanLibraries
  // below, so a direct scan with the same flags can serve as the expected result.
  HRESULT Make(const std::wstring& root, bool recursive = false, bool confirm = false) {
    return MakeDefaultRegFile(root, recursive, confirm, {}, {}, {});
  }
  oxtest::TempDir dir_;
};

// Compares by position, so order counts. The fatal size check leaves only this helper, not the
// calling test, and keeps the loop from reading past the shorter list.
void ExpectSameDescs(const std::vector<TypeDesc>& expected, const std::vector<TypeDesc>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(IsEqualGUID(expected[i].guid, actual[i].guid));
    EXPECT_EQ(expected[i].name, actual[i].name);
    EXPECT_EQ(expected[i].doc, actual[i].doc);
  }
}

TEST_F(MakeDefaultRegFileTest, RootWithoutLibrariesGivesAnEmptyDocument) {
  ASSERT_TRUE(bxtest::StageGarbage(dir_, L"notes.txt"));
  // A root in which no library is found is no error: the call succeeds and still writes a
  // document, with the root element but no typelib in it.
  ASSERT_EQ(S_OK, Make(dir_.Path(), true, true));
  std::string text;
  ASSERT_TRUE(oxtest::ReadTextFile(dir_.File(L"default.oxreg"), &text));
  EXPECT_NE(std::string::npos, text.find("OxComRegistry"));
  EXPECT_EQ(std::string::npos, text.find("typelib"));
  // Readable, and without a single library: the reader leaves the list alone.
  std::vector<TypeLibDesc> list(1);
  // Marks the single entry. ReadRegFile returns true yet leaves the list as it was, so a caller
  // that reuses a vector cannot take its contents for what the file holds.
  list[0].name = L"untouched";
  ASSERT_TRUE(oxcore::ReadRegFile(dir_.File(L"default.oxreg"), &list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(L"untouched", list[0].name);
}

TEST_F(MakeDefaultRegFileTest, WritesWhatTheScanFindsReplacingAnOldFile) {
  // Old content that is no valid document must be replaced as a whole; anything left of it would
  // get in the way of reading the file back.
  ASSERT_TRUE(oxtest::WriteTextFile(dir_.File(L"default.oxreg"), "stale"));
  ASSERT_TRUE(bxtest::Stage(dir_, L"OxCore.dll", bxtest::BinFile(L"OxCore.dll")));
  ASSERT_TRUE(bxtest::Stage(dir_, L"app\\ZkApplication.dll", bxtest::BinFile(L"ZkApplication.dll")));
  ASSERT_TRUE(bxtest::Stage(dir_, L"xparam.dll", bxtest::BinFile(L"xparam.dll")));
  ASSERT_TRUE(bxtest::Stage(dir_, L"fx_gcofails.dll", fx::fx_gcofails.Path()));
  ASSERT_TRUE(bxtest::StageGarbage(dir_, L"x.dll"));

  ASSERT_EQ(S_OK, Make(dir_.Path(), true, false));
  std::vector<TypeLibDesc> scanned;
  // The same root and flags as in the call to Make above. The default.oxreg now lying in the root
  // is no DLL and does not change the result.
  oxcore::ScanLibraries(&scanned, dir_.Path(), true, false, {}, {}, {});
  // Five files are staged besides the old document: OxCore.dll, ZkApplication.dll and
  // fx_gcofails.dll have a type library, xparam.dll and the garbage x.dll have none, which leaves
  // 3.
  ASSERT_EQ(3u, scanned.size());

  std::vector<TypeLibDesc> read;
  ASSERT_TRUE(oxcore::ReadRegFile(dir_.File(L"default.oxreg"), &read));
  ASSERT_EQ(scanned.size(), read.size());
  // Index by index, so the document has to keep the order of the scan as well as every field
  // compared here.
  for (size_t i = 0; i < scanned.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scanned[i].file, read[i].file);
    EXPECT_EQ(scanned[i].path, read[i].path);
    EXPECT_EQ(scanned[i].name, read[i].name);
    EXPECT_TRUE(IsEqualGUID(scanned[i].guid, read[i].guid));
    EXPECT_EQ(scanned[i].doc, read[i].doc);
    EXPECT_EQ(scanned[i].majorver, read[i].majorver);
    EXPECT_EQ(scanned[i].minorver, read[i].minorver);
    ExpectSameDescs(scanned[i].coclasses, read[i].coclasses);
    ExpectSameDescs(scanned[i].dispatches, read[i].dispatches);
  }
  bool sawApp = false;
  // Checked against literals, since comparing the scan with the document would not show it if both
  // held the wrong path.
  for (const TypeLibDesc& d : read) sawApp = sawApp || (d.path == L"app\\ZkApplication.dll" && d.file == L"ZkApplication.dll");
  EXPECT_TRUE(sawApp);

  // A second build with confirmation rewrites the file: fx_gcofails keeps
  // its entry without its coclass.
  ASSERT_EQ(S_OK, Make(dir_.Path(), true, true));
  // Reads into the vector that still holds the first result, where fx_gcofails.dll had its
  // coclass. The empty list expected below therefore also shows that the old entries were
  // replaced.
  ASSERT_TRUE(oxcore::ReadRegFile(dir_.File(L"default.oxreg"), &read));
  bool sawFailing = false;
  for (const TypeLibDesc& d : read) {
    if (d.file != L"fx_gcofails.dll") continue;
    sawFailing = true;
    EXPECT_TRUE(d.coclasses.empty());
    EXPECT_EQ(2u, d.dispatches.size());
  }
  // Without this flag the loop would pass silently if the entry were missing altogether.
  EXPECT_TRUE(sawFailing);
}

TEST_F(MakeDefaultRegFileTest, RootWithoutSeparatorWritesInsideTheRoot) {
  ASSERT_TRUE(bxtest::Stage(dir_, L"a.dll", fx::fx_counted.Path()));
  // The directory path ends in a separator; cutting the last character gives the same root without
  // it.
  std::wstring bare = dir_.Path().substr(0, dir_.Path().size() - 1);
  ASSERT_EQ(S_OK, Make(bare));
  std::vector<TypeLibDesc> read;
  ASSERT_TRUE(oxcore::ReadRegFile(dir_.File(L"default.oxreg"), &read));
  ASSERT_EQ(1u, read.size());
  // The recorded path is whatever follows the root text, so for the root C:\t the file C:\t\a.dll
  // is recorded as \a.dll, with its leading backslash.
  EXPECT_EQ(L"\\a.dll", read[0].path);
}

TEST_F(MakeDefaultRegFileTest, FailsWhenTheDocumentCannotBeWritten) {
  // The root does not exist, so the document has nowhere to go. The call fails and does not create
  // the directory.
  EXPECT_EQ(E_FAIL, Make(dir_.File(L"absent")));
  EXPECT_FALSE(oxtest::FileExists(dir_.File(L"absent\\default.oxreg")));
  // No document binding: nothing can be written.
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
  EXPECT_EQ(E_FAIL, Make(dir_.Path()));
  EXPECT_FALSE(oxtest::FileExists(dir_.File(L"default.oxreg")));
  // Restores the binding for the tests that follow and for the release in TearDownTestSuite. The
  // same call then succeeds, which shows that only the binding was missing.
  ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments));
  EXPECT_EQ(S_OK, Make(dir_.Path()));
}

}  // namespace
