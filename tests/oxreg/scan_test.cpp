// oxreg scan: the document is written as the runtime writes it, and every
// library staged gets the line that says what became of it.
#include <gtest/gtest.h>

#include <vector>

#include "OxregRun.h"

namespace {

using oxregtest::Arg;
using oxregtest::Has;
using oxregtest::Narrow;
using oxregtest::Oxreg;

// One expected outcome; name only labels a failure message and is not looked for in the output.
struct ScanLine {
  const char* name;
  std::vector<std::string> parts;  // must all appear in the output
};

TEST(OxregScan, SaysPerLibraryWhatItRegisteredOrWhyItWasSkipped) {
  oxtest::TempDir dir;
  // Six fixtures plus the unloadable copy below make seven libraries, each meeting a different
  // fate in the same scan.
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_counted, &fx::fx_notlb, &fx::fx_nogco, &fx::fx_gcofails,
                                             &fx::fx_gcoraises, &fx::fx_plain}));
  // The copy is made from fx_counted under another name, so a load failure can be reported for it
  // next to the working original.
  ASSERT_TRUE(oxregtest::StageUnloadable(dir, fx::fx_counted, L"fx_broken.dll"));
  // The entry is in upper case and the file in lower case, so the test also holds the exclusion to
  // ignoring case. ConfirmCoClass makes the scan ask the libraries for their classes.
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"oxoptions.xml"),
                                    "<options><ConfirmCoClass xp.type=\"bool\">true</ConfirmCoClass>"
                                    "<ExcludeFile>FX_PLAIN.DLL</ExcludeFile></options>"));

  oxtest::ChildResult run = Oxreg(L"scan " + Arg(dir.Path()));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(0u, run.exitCode) << run.output;
  const std::string counted = Narrow(fx::fx_counted.clsidText);
  // The summary adds up as 7 staged - 2 skipped (fx_notlb, fx_plain) = 5 libraries. A library
  // whose class is left out still counts as one of the five, and only the class of fx_counted
  // remains, hence 1 class.
  const std::vector<ScanLine> expected = {
      {"served", {"listed  fx_counted.dll: type library FxLib", "class FxThing " + counted}},
      {"no type library", {"skipped fx_notlb.dll: no type library that can be read: 0x80029C4A"}},
      {"no DllGetClassObject",
       {"left out: class FxThing " + Narrow(fx::fx_nogco.clsidText) + ": the library exports no DllGetClassObject"}},
      {"class not served",
       {"left out: class FxThing " + Narrow(fx::fx_gcofails.clsidText) +
        ": class not served: DllGetClassObject answered 0x80040111 CLASS_E_CLASSNOTAVAILABLE"}},
      {"structured exception",
       {"left out: class FxThing " + Narrow(fx::fx_gcoraises.clsidText) + ": structured exception 0x",
        "during confirmation"}},
      {"load failure", {"fx_broken.dll", "the library does not load: ", "(error 126)"}},
      {"excluded", {"skipped fx_plain.dll: excluded by an ExcludeFile entry"}},
      {"summary", {"confirming classes", "default.oxreg: 5 library(ies), 1 class(es); 2 file(s) skipped"}},
  };
  // These are EXPECTs, so one missing part does not hide the others.
  for (const ScanLine& line : expected)
    for (const std::string& part : line.parts) EXPECT_TRUE(Has(run.output, part)) << line.name << ": " << part << "\n" << run.output;

  // The printed report and the written document are checked separately: the class that was served
  // is in the file, and the one that was refused is not.
  std::string document;
  ASSERT_TRUE(oxtest::ReadTextFile(dir.File(L"default.oxreg"), &document));
  EXPECT_TRUE(Has(document, "<OxComRegistry>"));
  EXPECT_TRUE(Has(document, counted));
  EXPECT_FALSE(Has(document, Narrow(fx::fx_gcofails.clsidText)));
}

// Both scans run on the same directory, so the flag is the only difference: fx_gcofails has one
// class in its type library, which counts as 1 unconfirmed and 0 once the library is asked for it.
TEST(OxregScan, ConfirmFlagConfirmsWithoutAnOptionsFile) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_gcofails}));
  oxtest::ChildResult plain = Oxreg(L"scan " + Arg(dir.Path()));
  EXPECT_EQ(0u, plain.exitCode) << plain.output;
  EXPECT_TRUE(Has(plain.output, "1 class(es)")) << plain.output;
  oxtest::ChildResult confirmed = Oxreg(L"scan --confirm " + Arg(dir.Path()));
  EXPECT_EQ(0u, confirmed.exitCode) << confirmed.output;
  EXPECT_TRUE(Has(confirmed.output, "0 class(es)")) << confirmed.output;
  EXPECT_TRUE(Has(confirmed.output, "class not served")) << confirmed.output;
}

// The existing runtime.xml does not make the scan fail. The exit code stays 0 and the output
// carries a note, since the fresh default.oxreg would not be what start-up reads.
TEST(OxregScan, NotesThatAnExistingRuntimeDocumentWins) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxregtest::StageFixtures(dir, {&fx::fx_counted}));
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"runtime.xml"), "<OxComRuntime/>"));
  oxtest::ChildResult run = Oxreg(L"scan " + Arg(dir.Path()));
  EXPECT_EQ(0u, run.exitCode) << run.output;
  EXPECT_TRUE(Has(run.output, "runtime.xml exists and start-up reads it first")) << run.output;
}

// One command line with the exit code and a piece of the output it must give.
struct UsageCase {
  const char* name;
  const wchar_t* arguments;
  unsigned long exitCode;
  const char* part;
};

class OxregUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OxregUsage, AnswersWithItsExitCode) {
  const UsageCase& c = GetParam();
  oxtest::ChildResult run = Oxreg(c.arguments);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
  EXPECT_TRUE(Has(run.output, c.part)) << run.output;
}

// Asking for help is a success and exits with 0, while a command line that can't be carried out
// exits with 2. The last case is well formed, but its directory does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, OxregUsage,
    ::testing::Values(UsageCase{"help", L"--help", 0, "Exit codes:"},
                      UsageCase{"no command", L"", 2, "subcommand"},
                      UsageCase{"unknown command", L"frobnicate", 2, "subcommand is required"},
                      UsageCase{"why without class", L"why C:\\", 2, "CLASS"},
                      UsageCase{"check of an unknown kind", L"check --as nonsense x.xml", 2, "nonsense"},
                      UsageCase{"scan of no directory", L"scan Z:\\no\\such\\folder", 2, "is not a directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
      // GoogleTest does not accept blanks in parameter names, so "no command" becomes
      // "no_command". Names must stay distinct after the replacement. The cast is needed because
      // isalnum is undefined for negative char values.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace

namespace {

// Arguments arrive as UTF-16 and output leaves as UTF-8 when redirected:
// a directory named in several scripts survives the round trip.
TEST(OxregText, NonAsciiDirectoryNamesSurviveArgumentsAndOutput) {
  oxtest::TempDir dir;
  // The escapes keep the name independent of the encoding the source file is compiled with.
  const std::wstring name = L"K\u00e4se-\u65e5\u672c";
  // The trailing backslash is required, because file names are appended to sub directly below.
  const std::wstring sub = dir.Path() + name + L"\\";
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(fx::fx_plain.Path().c_str(), (sub + fx::fx_plain.File()).c_str(), FALSE));
  oxtest::ChildResult run = Oxreg(L"scan " + Arg(sub));
  EXPECT_EQ(0u, run.exitCode) << run.output;
  // These are the UTF-8 bytes of the name: U+00E4 is C3 A4, U+65E5 is E6 97 A5 and U+672C is E6 9C
  // AC.
  EXPECT_TRUE(Has(run.output, "K\xC3\xA4se-\xE6\x97\xA5\xE6\x9C\xAC\\default.oxreg")) << run.output;
  // Finding the file under the UTF-16 name proves the argument side; the bytes above prove the
  // output side.
  EXPECT_TRUE(oxtest::FileExists(sub + L"default.oxreg"));
}

}  // namespace
