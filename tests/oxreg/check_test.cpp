// oxreg check: documents good, malformed, truncated, foreign and misread,
// each kind the runtime reads; the line and column of broken XML; the exit
// code on any error.
#include <gtest/gtest.h>

#include <vector>

#include "OxregRun.h"

namespace {

using oxregtest::Arg;
using oxregtest::Has;
using oxregtest::Narrow;
using oxregtest::Oxreg;

// The class id in these documents; kLibid is the library's. Runtime depends on the two being
// distinct roles, since a class points to its library by libid.
const std::string kGuid = "{9D3B6A17-0E4C-4F28-B5A1-6C8E2F7D3B95}";
const std::string kLibid = "{4C0F5E2A-8B61-4D7E-9A3C-2E5B7D91F604}";

// One document, the name it is saved under and what the check must answer. The cases are listed in
// the instantiation below, and adding one there is enough to run it.
struct CheckCase {
  // Also becomes the test's name, with other characters than letters and digits turned into
  // underscores, so two cases must not differ only in punctuation.
  const char* name;
  // The name matters as well as the content: default.oxreg and runtime.xml are checked as
  // different kinds without an option, while notes.xml gives no kind and must fail with a hint at
  // --as.
  const wchar_t* file;
  // May hold any bytes. The foreign-bytes case passes a length of 7 because its fourth byte is
  // zero, which would otherwise end the literal; the first byte that is not UTF-8 is the third,
  // hence position 1:3.
  std::string content;
  // Warnings alone leave this at 0, as in the cases of a runtime without classes and of a
  // duplicate locale id; an error makes it 1.
  unsigned long exitCode;
  std::vector<std::string> parts;
  // Text that must not appear. The options case uses it to show that a valid ConfirmCoClass draws
  // no message at all.
  std::vector<std::string> absent;
};

class OxregCheck : public ::testing::TestWithParam<CheckCase> {};

// Each case has its own temporary directory holding just its document. The checks after the start
// are EXPECTs, so one run reports every missing or unwanted part together with the output.
TEST_P(OxregCheck, ReportsWhatTheRuntimeWouldMakeOfIt) {
  const CheckCase& c = GetParam();
  oxtest::TempDir dir;
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(c.file), c.content));
  oxtest::ChildResult run = Oxreg(L"check " + Arg(dir.File(c.file)));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
  for (const std::string& part : c.parts) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
  for (const std::string& part : c.absent) EXPECT_FALSE(Has(run.output, part)) << part << "\n" << run.output;
}

const std::string kRegistry = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRegistry>\r\n\t<typelib>\r\n"
                              "\t\t<path>fx.dll</path>\r\n\t\t<name>FxLib</name>\r\n\t\t<guid>" + kLibid +
                              "</guid>\r\n\t\t<coclasses>\r\n\t\t\t<coclass>\r\n\t\t\t\t<name>FxThing</name>\r\n"
                              "\t\t\t\t<guid>" + kGuid + "</guid>\r\n\t\t\t</coclass>\r\n\t\t</coclasses>\r\n"
                              "\t</typelib>\r\n</OxComRegistry>\r\n";

// classLibid goes only into the class entry; the library entry always has kLibid. Passing kLibid
// therefore gives a consistent document, and another id gives a class whose library is not listed.
std::string Runtime(const std::string& classLibid) {
  return "<OxComRuntime><libraries><lib><libid>" + kLibid + "</libid><name>FxLib</name><path>fx.dll</path></lib>"
         "</libraries><coclasses><coclass><clsid>" + kGuid + "</clsid><name>FxThing</name><libid>" + classLibid +
         "</libid></coclass></coclasses><dispatches/></OxComRuntime>";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OxregCheck,
    ::testing::Values(
        CheckCase{"registry good", L"default.oxreg", kRegistry, 0,
                  {"registry document: 1 library(ies), 1 class(es)", "0 error(s), 0 warning(s)"}, {}},
        CheckCase{"registry malformed", L"default.oxreg",
                  "<?xml version=\"1.0\"?>\r\n<OxComRegistry>\r\n  <typelib>\r\n    <path>a.dll</path>\r\n"
                  "  </coclass>\r\n</OxComRegistry>\r\n",
                  1, {"default.oxreg:5:3: error: not well-formed XML: end tag does not match"}, {}},
        CheckCase{"registry truncated", L"default.oxreg", kRegistry.substr(0, kRegistry.find("<coclasses>") + 11), 1,
                  {"default.oxreg:7:14: error: not well-formed XML: unexpected end"}, {}},
        CheckCase{"registry foreign bytes", L"default.oxreg", std::string("MZ\x90\x00\x03\xff\xfe", 7), 1,
                  {"default.oxreg:1:3: error: not well-formed XML: not UTF-8"}, {}},
        CheckCase{"registry foreign xml", L"default.oxreg", "<html><body>hello</body></html>", 1,
                  {"root element \"html\" instead of \"OxComRegistry\"", "body: not read by the runtime",
                   "error: not a registry document"}, {}},
        CheckCase{"registry empty file", L"default.oxreg", "", 1, {"error: empty file"}, {}},
        CheckCase{"registry bad value mark", L"default.oxreg",
                  "<OxComRegistry><typelib><x xp.type='int'>big</x></typelib></OxComRegistry>", 1,
                  {"default.oxreg:1:25: error: the document reader refuses it: a value that does not parse as its "
                   "\"xp.type\""}, {}},
        CheckCase{"registry attribute twice", L"default.oxreg", "<OxComRegistry>\n<typelib a='1' a='2'/></OxComRegistry>", 1,
                  {"default.oxreg:2:16: error: not well-formed XML: duplicate attribute"}, {}},
        CheckCase{"registry misread entries", L"my.oxreg",
                  "<OxComRegistry><typelib><guid>nope</guid><coclasses><coclass><guid>" + kGuid +
                      "</guid></coclass><klass/></coclasses><extra/></typelib></OxComRegistry>",
                  1,
                  {"error: typelib[1]/guid: \"nope\" is not a GUID", "error: typelib[1]/path: missing",
                   "warning: typelib[1]/extra: not read", "warning: typelib[1]/coclasses/klass: not read"}, {}},
        CheckCase{"runtime good", L"runtime.xml", Runtime(kLibid), 0, {"runtime document: 1 library(ies), 1 class(es)"}, {}},
        CheckCase{"runtime class without library", L"runtime.xml", Runtime("{00000000-0000-0000-0000-000000000001}"), 1,
                  {"coclasses/coclass[1]/libid", "has no \"lib\" entry: activation answers REGDB_E_CLASSNOTREG"}, {}},
        CheckCase{"runtime without classes", L"runtime.xml", "<OxComRuntime><libraries/><coclasses/></OxComRuntime>", 0,
                  {"warning: coclasses: no \"coclass\": start-up treats this runtime.xml as unusable"}, {}},
        CheckCase{"options", L"oxoptions.xml",
                  "<o><ConfirmCoClass xp.type=\"bool\">true</ConfirmCoClass><ScanDirRecursive>perhaps</ScanDirRecursive>"
                  "<ExcludeFile>a.dll</ExcludeFile><ExcludeFile xp.type=\"int\">3</ExcludeFile><Recursive/></o>",
                  1,
                  {"error: ScanDirRecursive: holds text, not a bool", "error: ExcludeFile[2]: holds a number, not text",
                   "warning: Recursive: not read by the runtime"},
                  {"ConfirmCoClass:"}},
        CheckCase{"application good", L"application.xml", "<app><clsid>" + kGuid + "</clsid><name>main</name></app>", 0,
                  {"application document: class " + kGuid + ", instance \"main\""}, {}},
        CheckCase{"application without class", L"application.xml", "<app><name>main</name></app>", 1,
                  {"error: clsid: missing: the zero CLSID is asked for"}, {}},
        CheckCase{"language good", L"en.i18n",
                  "<L><LangId xp.type=\"ushort\">1033</LangId><Description>English</Description>"
                  "<Candidate>en-us</Candidate></L>",
                  0, {"language file: 1 candidate(s); 0 error(s)"}, {}},
        CheckCase{"language not catalogued", L"de.i18n", "<L><LangId xp.type=\"ushort\">1031</LangId></L>", 1,
                  {"error: Description: missing: the locale is not catalogued"}, {}},
        CheckCase{"language malformed", L"fr.i18n", "<L>\n<LangId>1036</LangId>\n<Description>Fran&ccedil;ais</Description></L>",
                  1, {"fr.i18n:3:18: error: not well-formed XML: malformed entity"}, {}},
        CheckCase{"locale duplicate id", L"en.locale",
                  "<L><Strings><String><id>1</id>Hello</String><String><id>1</id>Again</String><Text/></Strings></L>", 0,
                  {"warning: Strings/String[2]: id \"1\" given before", "warning: Strings/Text: not read",
                   "locale file: 2 string(s)"}, {}},
        CheckCase{"unknown kind", L"notes.xml", "<notes/>", 1, {"name the kind with --as"}, {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
      // "registry good" becomes "registry_good". The cast below is needed because isalnum is
      // undefined for negative char values.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(OxregCheckFiles, AnyErrorAmongSeveralFilesFailsAndAsNamesTheKind) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"good.oxreg"), kRegistry));
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"notes.xml"), kRegistry));
  // The --as option stands between the files. Without it notes.xml would fail for its unknown
  // kind, so exit code 0 shows that the option took effect.
  oxtest::ChildResult good = Oxreg(L"check " + Arg(dir.File(L"good.oxreg")) + L" --as registry " +
                                   Arg(dir.File(L"notes.xml")));
  EXPECT_EQ(0u, good.exitCode) << good.output;
  // The good file comes first and the absent one second: the run must fail because of the second
  // and still report on the first.
  oxtest::ChildResult mixed = Oxreg(L"check " + Arg(dir.File(L"good.oxreg")) + L" " + Arg(dir.File(L"absent.oxreg")));
  EXPECT_EQ(1u, mixed.exitCode) << mixed.output;
  EXPECT_TRUE(Has(mixed.output, "absent.oxreg: error: cannot be read")) << mixed.output;
  EXPECT_TRUE(Has(mixed.output, "good.oxreg: registry document")) << mixed.output;
}

TEST(OxregCheckFiles, DocumentsWrittenByAScanAreClean) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_counted, &fx::fx_plain}));
  // The scan must succeed first, since it writes the default.oxreg that is checked next.
  ASSERT_EQ(0u, Oxreg(L"scan " + Arg(dir.Path())).exitCode);
  oxtest::ChildResult run = Oxreg(L"check " + Arg(dir.File(L"default.oxreg")));
  EXPECT_EQ(0u, run.exitCode) << run.output;
  // The counts are totals over both fixtures, so adding a class or dispatch interface to either
  // one changes this text.
  EXPECT_TRUE(Has(run.output, "2 library(ies), 2 class(es), 4 dispatch interface(s); 0 error(s), 0 warning(s)"))
      << run.output;
}

}  // namespace
