// Init in staged application directories, run by startup_host.exe as a child
// process: the decision table through the options file, a fresh directory,
// options across Init/Uninit/Init, the application directory of the
// executable, and bad start-up documents.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Fixtures.h"
#include "StartupCases.h"
#include "TempDir.h"
#include "base/XParamModule.h"
#include "registry/RegistryDocuments.h"

namespace {

using oxtest::G;
using oxtest::StartupCase;

// S_OK as the host prints it. Results come back from the child as text, so the tests compare
// strings.
const char kOk[] = "0x00000000";
// Library id expected for ZkApplication.dll once a scan has registered it.
const wchar_t kDemoLib[] = L"{A669DC73-C88B-4D93-BC3B-F8435E8FC999}";

// Must format exactly as the host's Print does, or no comparison with its output can match.
// S_FALSE gives "0x00000001". The text needs ten characters and a terminator, which fits the
// buffer.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// An application directory with the host, the runtime and its two libraries;
// the runtime may be put elsewhere.
class StagedApp {
 public:
  // A non-empty coreSubdir must end with a backslash, as in L"runtime\\", because file names are
  // appended to it directly. A constructor cannot use ASSERT, so failures collect in ok_ and each
  // test asserts Ok() first.
  explicit StagedApp(const std::wstring& coreSubdir = L"", bool withLogging = true) : coreSubdir_(coreSubdir) {
    const std::wstring bin = oxtest::ExeDirectory();
    // The host is copied rather than run from the build directory, because it takes its
    // application directory from the path of its own executable.
    ok_ = oxtest::CopyBuilt(dir_, {L"startup_host.exe", L"xparam.dll"});
    if (withLogging) ok_ = ok_ && oxtest::CopyBuilt(dir_, {L"zorlog.dll"});
    // Has to come before OxCore.dll is copied into the folder.
    if (!coreSubdir.empty()) CreateDirectoryW(dir_.File(coreSubdir).c_str(), nullptr);
    ok_ = ok_ && oxtest::CopyInto(bin + L"OxCore.dll", dir_, coreSubdir + L"OxCore.dll");
  }
  bool Ok() const { return ok_; }
  const oxtest::TempDir& Dir() const { return dir_; }
  std::wstring File(const std::wstring& name) const { return dir_.File(name); }
  bool AddDemoComponent() {
    return oxtest::CopyBuilt(dir_, {L"ZkApplication.dll"});
  }
  bool AddFixture(const fx::Fixture& f) { return oxtest::CopyInto(f.Path(), dir_, f.File()); }
  // A name may contain a folder, but the folder must exist already; PreloadTest creates "conf" for
  // this reason.
  bool Write(const wchar_t* name, const std::string& text) { return oxtest::WriteTextFile(dir_.File(name), text); }

  // Runs a script; the child must finish it and exit 0.
  std::map<std::string, std::string> Run(const std::wstring& script, const std::wstring& workDir = L"") {
    // Each call starts a new process, so step counts begin at 1 again and nothing but the files in
    // the directory carries over from an earlier call.
    std::wstring args = script;
    // The host looks for --core= in its first argument only, so it goes in front of the script.
    // The quotes keep a path with spaces in one argument.
    if (!coreSubdir_.empty()) args = L"\"--core=" + dir_.File(coreSubdir_ + L"OxCore.dll") + L"\" " + args;
    oxtest::ChildResult r = oxtest::RunChild(dir_.File(L"startup_host.exe"), args, workDir.empty() ? dir_.Path() : workDir);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the map may lack keys, and the callers' own checks then fail too.
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    // The host exits with 2 for a script it cannot follow and with 3 when it cannot get the core;
    // its output is added to tell what happened.
    EXPECT_EQ(0u, r.exitCode) << r.output;
    // Kept so that a test can attach it to its messages; the next Run replaces it.
    output_ = r.output;
    return r.Values();
  }
  const std::string& Output() const { return output_; }

 private:
  oxtest::TempDir dir_;
  std::wstring coreSubdir_;
  std::string output_;
  bool ok_ = true;
};

// Binds documents in the test process, which reads the files back with ReadRegFile and
// ReadRuntimeFile. The host is a separate process and is not affected.
class DocsBound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)); }
  void TearDown() override { oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments); }
};

// A class is in the registry unless activation answers REGDB_E_CLASSNOTREG.
bool Registered(const std::map<std::string, std::string>& v, const char* key) {
  // Any other answer counts as registered, failures included. The sentinel class has no library,
  // so its activation cannot succeed, yet it is in the registry. A missing key counts as not
  // registered, so a step that never ran does not pass for a hit.
  auto it = v.find(key);
  return it != v.end() && it->second != Hex(REGDB_E_CLASSNOTREG);
}

// --- The decision table through Init ------------------------------------

class StartupHostTableTest : public ::testing::WithParamInterface<StartupCase>, public DocsBound {};

// Runs every row of the shared table through a real Init in a child process. The three create
// steps are numbered in script order: create1 is the cached marker, create2 the sentinel and
// create3 the scanned class.
TEST_P(StartupHostTableTest, InitFollowsTheDecisionTable) {
  const StartupCase& c = GetParam();
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(oxtest::StageStartupFiles(app.Dir().Path(), c));
  auto v = app.Run(std::wstring(L"init create ") + oxtest::kCachedClass + L" create " + oxtest::kSentinelClass +
                   L" create " + oxtest::kMsgBusClass + L" uninit");
  // Init must answer S_OK for every row, also where no coclass was found; the table's result
  // column is not used here.
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit1"]) << app.Output();
  // The child has ended by now, so the files are in their final state.
  oxtest::ExpectStartupFiles(app.Dir().Path(), c);
  // At most one of the three markers is expected. In rows with Source::kNothing all three
  // activations must answer REGDB_E_CLASSNOTREG.
  EXPECT_EQ(c.source == oxtest::Source::kCached, Registered(v, "create1")) << app.Output();
  EXPECT_EQ(c.source == oxtest::Source::kSentinel, Registered(v, "create2")) << app.Output();
  EXPECT_EQ(c.source == oxtest::Source::kScan, Registered(v, "create3")) << app.Output();
}

// StartupCases() builds the table when first called, so the rows exist whenever gtest asks for
// them, regardless of the order in which source files are initialised.
INSTANTIATE_TEST_SUITE_P(DecisionTable, StartupHostTableTest, ::testing::ValuesIn(oxtest::StartupCases()),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.label); });

// --- A fresh application directory --------------------------------------

class StartupHostTest : public DocsBound {};

// Two starts in one directory. The first finds no documents, scans and writes both; the second has
// only "runtime.xml" and must manage with it.
TEST_F(StartupHostTest, FreshDirectoryScansCachesAndThenReadsOnlyTheCache) {
  // Only the host, the runtime, xparam.dll and component libraries.
  StagedApp app(L"", false);
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddFixture(fx::fx_counted));
  ASSERT_TRUE(app.AddDemoComponent());
  const std::wstring fixtureClass = fx::fx_counted.clsidText;
  // The env step stands right after the fixture's create because the call count lives in the
  // environment of the child and has to be printed before it exits.
  auto v = app.Run(L"init create " + fixtureClass + L" env FX_COUNTED_DllGetClassObject create " +
                   oxtest::kXParamClass + L" create " + oxtest::kMsgBusClass + L" uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit1"]) << app.Output();

  std::vector<oxcore::TypeLibDesc> libs;
  ASSERT_TRUE(oxcore::ReadRegFile(app.File(L"default.oxreg"), &libs));
  std::set<std::wstring> paths;
  // A set makes the check independent of the order in which the scan meets the files.
  for (const auto& lib : libs) paths.insert(lib.path);
  // xparam.dll lies in the directory too but must not appear, so being a DLL is not enough to be
  // listed.
  EXPECT_EQ((std::set<std::wstring>{L"OxCore.dll", L"ZkApplication.dll", L"fx_counted.dll"}), paths);

  oxcore::CComRuntime rt;
  ASSERT_TRUE(oxcore::ReadRuntimeFile(app.File(L"runtime.xml"), &rt));
  // The cache has to cover every scanned library: a class of the runtime, a class of the fixture
  // and the library entry of the demo component.
  EXPECT_NE(nullptr, rt.FindCoClass(G(oxtest::kMsgBusClass)));
  EXPECT_NE(nullptr, rt.FindCoClass(fx::fx_counted.clsid));
  EXPECT_NE(nullptr, rt.FindLibrary(G(kDemoLib)));

  // Classes of the scanned libraries activate from the new registry.
  EXPECT_EQ(kOk, v["create1"]) << app.Output();
  // A single create of the fixture's class must lead to a single DllGetClassObject call.
  EXPECT_EQ("1", v["env.FX_COUNTED_DllGetClassObject"]) << app.Output();
  EXPECT_EQ(kOk, v["create2"]) << app.Output();
  // Asks only that the class is registered, not that creating it succeeds.
  EXPECT_TRUE(Registered(v, "create3")) << app.Output();

  // The second start reads "runtime.xml" alone: without "default.oxreg" it
  // neither scans nor rewrites anything.
  std::string cached;
  ASSERT_TRUE(oxtest::ReadTextFile(app.File(L"runtime.xml"), &cached));
  // Serves as a tell-tale: a scan in the second start would write this file again.
  ASSERT_TRUE(DeleteFileW(app.File(L"default.oxreg").c_str()));
  // Replaces the whole map, and the new child counts from 1, so init1 and create1 below belong to
  // the second start.
  v = app.Run(L"init create " + fixtureClass + L" uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["create1"]) << app.Output();
  EXPECT_FALSE(oxtest::FileExists(app.File(L"default.oxreg")));
  std::string after;
  ASSERT_TRUE(oxtest::ReadTextFile(app.File(L"runtime.xml"), &after));
  EXPECT_EQ(cached, after);
}

// --- The preload list of Init --------------------------------------------

struct PreloadCase {
  const char* label;
  // The two quotes of "empty_argument" reach the host as an empty string. That is not a step name,
  // so the host passes it to Init as an empty list name.
  const wchar_t* argument;  // Init's argument; null: none
  const char* list;         // content of the list file; null: no file
  const wchar_t* listFile;  // where the list lies, below the application directory
  // Text, because it is compared with the host's env line. The host prints an empty value when the
  // variable is not set, so "" means that no call was counted.
  const char* preloads;     // DllPreload count of the fixture ("" when never called)
};

class PreloadTest : public ::testing::WithParamInterface<PreloadCase>, public DocsBound {};

// Init must succeed in every row, even when the list is missing or malformed; only the count tells
// whether the library was preloaded.
TEST_P(PreloadTest, InitPreloadsTheLibrariesOfTheListBesideTheExecutable) {
  const PreloadCase& c = GetParam();
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddFixture(fx::fx_counted));
  // Created in every row, so that a list file inside the folder can be written.
  CreateDirectoryW(app.File(L"conf").c_str(), nullptr);
  if (c.list) {
    ASSERT_TRUE(app.Write(c.listFile, c.list));
  }
  oxtest::TempDir elsewhere;  // the working directory: lists are not looked for here
  // The list name must directly follow init, since the host takes the next word as the list unless
  // it is a step name. Without an argument the next word is env, which is a step, so Init gets no
  // list.
  std::wstring script = L"init ";
  if (c.argument) script += std::wstring(c.argument) + L" ";
  // The count is read before uninit and in the same child. The foreign working directory makes a
  // list name that is resolved against it fail to find the file.
  auto v = app.Run(script + L"env FX_COUNTED_DllPreload uninit", elsewhere.Path());
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit1"]) << app.Output();
  EXPECT_EQ(c.preloads, v["env.FX_COUNTED_DllPreload"]) << app.Output();
}

// The id has to be that of the fx_counted library, otherwise the rows that expect "1" would see no
// call.
const char kListOnce[] = "<preload><lib>{359D8230-5F55-4A13-B74C-9639D537C6C3}</lib></preload>";
// The middle entry names a library that is not staged. The count of 2 shows that an unknown entry
// does not stop the list and that a repeated one is not merged with the first.
const char kListTwice[] =
    "<preload><lib>{359D8230-5F55-4A13-B74C-9639D537C6C3}</lib><lib>{00000000-0000-0000-0000-000000000001}</lib>"
    "<lib>{359D8230-5F55-4A13-B74C-9639D537C6C3}</lib></preload>";

// In "no_argument" and "empty_argument" a valid preload.xml is present, which shows that Init does
// not pick up a list by itself. "missing_list" writes no file, so its listFile is not used.
INSTANTIATE_TEST_SUITE_P(
    Lists, PreloadTest,
    ::testing::Values(PreloadCase{"no_argument", nullptr, kListOnce, L"preload.xml", ""},
                      PreloadCase{"empty_argument", L"\"\"", kListOnce, L"preload.xml", ""},
                      PreloadCase{"list_beside_the_executable", L"preload.xml", kListOnce, L"preload.xml", "1"},
                      PreloadCase{"list_in_a_folder", L"conf\\preload.xml", kListOnce, L"conf\\preload.xml", "1"},
                      PreloadCase{"library_listed_twice", L"preload.xml", kListTwice, L"preload.xml", "2"},
                      PreloadCase{"missing_list", L"nothere.xml", nullptr, L"preload.xml", ""},
                      PreloadCase{"malformed_list", L"preload.xml", "<preload><lib>{359D8230-", L"preload.xml", ""}),
    [](const ::testing::TestParamInfo<PreloadCase>& info) { return std::string(info.param.label); });

// --- Options across Init, Uninit, Init -----------------------------------

struct ReinitCase {
  const char* label;
  // Both Init calls run in the same child, so a value missing from this document can only come
  // from the first options file.
  const char* second;     // options file for the second Init; null: deleted
  // Looked at only when rescanned is true; for "bool_turned_off" there is no new "default.oxreg"
  // to inspect.
  bool demoExcluded;      // the second scan leaves ZkApplication.dll out
  bool rescanned;         // the second Init rebuilt the deleted "default.oxreg"
};

class OptionsReinitTest : public ::testing::WithParamInterface<ReinitCase>, public DocsBound {};

// Records a test failure when the file cannot be read, so a false from an unreadable file does not
// pass unnoticed. The path is compared exactly, which fits a library lying directly in the
// application directory.
bool ListsDemo(const std::wstring& path) {
  std::vector<oxcore::TypeLibDesc> libs;
  EXPECT_TRUE(oxcore::ReadRegFile(path, &libs)) << oxtest::Narrow(path);
  for (const auto& lib : libs)
    if (lib.path == L"ZkApplication.dll") return true;
  return false;
}

TEST_P(OptionsReinitTest, EachInitRereadsTheOptionsAndOmittedOnesKeepTheirValues) {
  const ReinitCase& c = GetParam();
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddDemoComponent());
  ASSERT_TRUE(app.Write(L"oxoptions.xml",
                        "<oxoptions><RemakeRegFile>true</RemakeRegFile><ExcludeFile>none.dll</ExcludeFile>"
                        "<ExcludeFile>zkapplication.DLL</ExcludeFile></oxoptions>"));
  // The result of the first scan is saved under another name and then deleted. Whether
  // "default.oxreg" exists after the script therefore tells if the second Init scanned.
  std::wstring script = L"init uninit copy default.oxreg first.oxreg delete default.oxreg ";
  if (c.second) {
    ASSERT_TRUE(app.Write(L"second.xml", c.second));
    // The second options file waits under another name, because the script has to swap it in
    // between two Init calls of a running process. The host's copy step overwrites the existing
    // file.
    script += L"copy second.xml oxoptions.xml ";
  } else {
    script += L"delete oxoptions.xml ";
  }
  auto v = app.Run(script + L"init uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["init2"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit2"]) << app.Output();
  // The first Init excluded the demo library (second ExcludeFile entry,
  // matched without regard to case).
  EXPECT_FALSE(ListsDemo(app.File(L"first.oxreg")));
  // Must be fatal, since the check below reads the file.
  ASSERT_EQ(c.rescanned, oxtest::FileExists(app.File(L"default.oxreg")));
  if (c.rescanned) {
    // With the list absent, zkapplication.DLL stays excluded and the demo library is not listed.
    // With the list replaced by other.dll it is no longer excluded and must be back.
    EXPECT_EQ(!c.demoExcluded, ListsDemo(app.File(L"default.oxreg")));
  }
}

// In "bool_turned_off" the first Init has left a usable "runtime.xml", so the second has no reason
// to scan and the deleted "default.oxreg" stays away. In "unreadable_file_keeps_everything" the
// false inside the broken document must not take effect.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsReinitTest,
    ::testing::Values(
        ReinitCase{"absent_list_keeps_its_entries", "<oxoptions><RemakeRegFile>true</RemakeRegFile></oxoptions>", true,
                   true},
        ReinitCase{"present_list_replaces_the_entries",
                   "<oxoptions><RemakeRegFile>true</RemakeRegFile><ExcludeFile>other.dll</ExcludeFile></oxoptions>",
                   false, true},
        ReinitCase{"absent_bool_keeps_its_value", "<oxoptions/>", true, true},
        ReinitCase{"missing_file_keeps_everything", nullptr, true, true},
        ReinitCase{"unreadable_file_keeps_everything", "<oxoptions><RemakeRegFile>false", true, true},
        // Without RemakeRegFile a usable "runtime.xml" is read and nothing scanned.
        ReinitCase{"bool_turned_off", "<oxoptions><RemakeRegFile>false</RemakeRegFile></oxoptions>", true, false}),
    [](const ::testing::TestParamInfo<ReinitCase>& info) { return std::string(info.param.label); });

// --- The application directory is the executable's ----------------------

TEST_F(StartupHostTest, StartupFilesLiveBesideTheExecutableNotTheRuntime) {
  // Puts OxCore.dll one folder below the host, so that the directory of the executable and that of
  // the runtime differ and a mix-up becomes visible.
  StagedApp app(L"runtime\\");
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddDemoComponent());
  ASSERT_TRUE(app.Write(L"oxoptions.xml", "<oxoptions><ExcludeFile>ZkApplication.dll</ExcludeFile>"
                                          "<IncludeDir>runtime</IncludeDir></oxoptions>"));
  auto v = app.Run(L"init uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_FALSE(oxtest::FileExists(app.File(L"runtime\\runtime.xml")));
  EXPECT_FALSE(oxtest::FileExists(app.File(L"runtime\\default.oxreg")));
  // The options beside the executable were read: the demo library is left
  // out and the runtime's folder is scanned as an extra directory.
  std::vector<oxcore::TypeLibDesc> libs;
  ASSERT_TRUE(oxcore::ReadRegFile(app.File(L"default.oxreg"), &libs));
  // Four DLLs are staged but one entry is expected: the demo library is excluded, and xparam.dll
  // and zorlog.dll are not listed.
  ASSERT_EQ(1u, libs.size());
  // Paths are stored relative to the application directory, with the folder in front.
  EXPECT_EQ(L"runtime\\OxCore.dll", libs[0].path);
  oxcore::CComRuntime rt;
  ASSERT_TRUE(oxcore::ReadRuntimeFile(app.File(L"runtime.xml"), &rt));
  EXPECT_NE(nullptr, rt.FindCoClass(G(oxtest::kMsgBusClass)));
}

// --- Bad start-up documents ----------------------------------------------

enum class CacheAfter { kFromScan, kMissing, kUnchanged, kWritten };

// One broken or odd document, placed alone in an otherwise fresh directory; the other start-up
// files are absent.
struct BadDocCase {
  const char* label;
  const wchar_t* file;
  // A std::string instead of a char pointer, because the binary rows contain zero bytes and are
  // built with an explicit length of 5.
  std::string content;
  CacheAfter cache;  // what becomes of "runtime.xml"
};

class BadStartupDocTest : public ::testing::WithParamInterface<BadDocCase>, public DocsBound {};

// Whatever the document holds, Init must answer S_OK. The second Init runs in the same process on
// the files that the first one left, so the state checked below has to survive both.
TEST_P(BadStartupDocTest, InitSucceedsAndFallsBack) {
  const BadDocCase& c = GetParam();
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.Write(c.file, c.content));
  auto v = app.Run(L"init uninit init uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit1"]) << app.Output();
  EXPECT_EQ(kOk, v["init2"]) << app.Output();
  EXPECT_EQ(kOk, v["uninit2"]) << app.Output();
  oxcore::CComRuntime rt;
  std::string bytes;
  switch (c.cache) {
    case CacheAfter::kFromScan:
      ASSERT_TRUE(oxcore::ReadRuntimeFile(app.File(L"runtime.xml"), &rt));
      EXPECT_NE(nullptr, rt.FindCoClass(G(oxtest::kMsgBusClass)));
      break;
    case CacheAfter::kMissing:
      EXPECT_FALSE(oxtest::FileExists(app.File(L"runtime.xml")));
      break;
    case CacheAfter::kUnchanged:
      // Reads the file of the row, so kUnchanged says something about the cache only in rows that
      // stage "runtime.xml".
      ASSERT_TRUE(oxtest::ReadTextFile(app.File(c.file), &bytes));
      EXPECT_EQ(c.content, bytes);
      break;
    case CacheAfter::kWritten:
      ASSERT_TRUE(oxcore::ReadRuntimeFile(app.File(L"runtime.xml"), &rt));
      EXPECT_FALSE(rt.coclasses.empty());
      // A class was cached, yet not the one a scan would bring in, so the entry came from the
      // staged "default.oxreg".
      EXPECT_EQ(nullptr, rt.FindCoClass(G(oxtest::kMsgBusClass)));
      break;
  }
}

// Nested(2) gives "<a><a></a></a>". The tags always balance, so only the depth can make such a
// document unreadable.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// Ends in the middle of a GUID with four elements open.
const char kTruncatedRuntime[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRuntime>\r\n\t<libraries>\r\n\t\t<lib>\r\n\t\t\t<libid>{C77";

// Which file is bad decides the outcome. Bad options or a bad "runtime.xml" still lead to a scan,
// as "default.oxreg" is missing. A bad "default.oxreg" is present, so no scan runs; when it cannot
// be parsed there is no coclass to cache and "runtime.xml" stays missing. In the two runtime and
// default "wrong_kinds" rows the documents parse and hold one coclass entry, which is enough even
// though its GUID is not valid.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadStartupDocTest,
    ::testing::Values(
        // A bad options file leaves the defaults: the directory is scanned.
        BadDocCase{"options_empty", L"oxoptions.xml", "", CacheAfter::kFromScan},
        BadDocCase{"options_malformed", L"oxoptions.xml", "<o><RemakeRegFile>true</o>", CacheAfter::kFromScan},
        BadDocCase{"options_truncated", L"oxoptions.xml", "<oxoptions><ExcludeFile>OxCore.d", CacheAfter::kFromScan},
        BadDocCase{"options_binary", L"oxoptions.xml", std::string("\x00\xff\x10\x80<", 5), CacheAfter::kFromScan},
        BadDocCase{"options_too_deep", L"oxoptions.xml", Nested(1100), CacheAfter::kFromScan},
        BadDocCase{"options_wrong_kinds", L"oxoptions.xml",
                   "<o><RemakeRegFile xp.type=\"blob\">AQ==</RemakeRegFile><RebuildRuntime>maybe</RebuildRuntime>"
                   "<ExcludeFile xp.type=\"int\">3</ExcludeFile><IncludeDir xp.type=\"double\">1.5</IncludeDir></o>",
                   CacheAfter::kFromScan},
        // A bad "runtime.xml" without "default.oxreg": scan and cache anew.
        BadDocCase{"runtime_empty", L"runtime.xml", "", CacheAfter::kFromScan},
        BadDocCase{"runtime_malformed", L"runtime.xml", "<OxComRuntime><coclasses></libraries></OxComRuntime>",
                   CacheAfter::kFromScan},
        BadDocCase{"runtime_truncated", L"runtime.xml", kTruncatedRuntime, CacheAfter::kFromScan},
        BadDocCase{"runtime_binary", L"runtime.xml", std::string("\xef\xbb\xbf\x00\x01", 5), CacheAfter::kFromScan},
        // A class whose CLSID does not convert is still a class: the cache is used.
        BadDocCase{"runtime_wrong_kinds", L"runtime.xml",
                   "<OxComRuntime><coclasses><coclass><clsid xp.type=\"int\">1</clsid><name xp.type=\"bool\">true"
                   "</name><libid>nonsense</libid></coclass></coclasses></OxComRuntime>",
                   CacheAfter::kUnchanged},
        // A present "default.oxreg" is merged as it is, never scanned over.
        BadDocCase{"default_empty", L"default.oxreg", "", CacheAfter::kMissing},
        BadDocCase{"default_malformed", L"default.oxreg", "<OxComRegistry><typelib></OxComRegistry>",
                   CacheAfter::kMissing},
        BadDocCase{"default_truncated", L"default.oxreg", "<OxComRegistry><typelib><coclasses><coclass><guid>{",
                   CacheAfter::kMissing},
        BadDocCase{"default_wrong_kinds", L"default.oxreg",
                   "<OxComRegistry><typelib><guid xp.type=\"int\">1</guid><path xp.type=\"blob\">AA==</path>"
                   "<majorver>x</majorver><coclasses><coclass><guid>bad</guid><name xp.type=\"int\">2</name>"
                   "</coclass></coclasses></typelib></OxComRegistry>",
                   CacheAfter::kWritten}),
    [](const ::testing::TestParamInfo<BadDocCase>& info) { return std::string(info.param.label); });

// --- Init on a running core, and Init after Uninit ----------------------

// Options under which a scan leaves fx_counted out and both documents are
// made anew.
const char kWithoutCounted[] =
    "<oxoptions><RemakeRegFile>true</RemakeRegFile><RebuildRuntime>true</RebuildRuntime>"
    "<ExcludeFile>fx_counted.dll</ExcludeFile></oxoptions>";

// Calls Init twice without Uninit. Before the second call the script swaps the options and deletes
// the cache, so any new reading or scanning would leave a trace.
TEST_F(StartupHostTest, ASecondInitRereadsNothing) {
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddFixture(fx::fx_counted));
  // Has no effect until the script copies it over "oxoptions.xml".
  ASSERT_TRUE(app.Write(L"other.xml", kWithoutCounted));
  const std::wstring counted = fx::fx_counted.clsidText;
  auto v = app.Run(L"init create " + counted + L" copy default.oxreg before.oxreg copy other.xml oxoptions.xml " +
                   L"delete runtime.xml init create " + counted + L" uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["create1"]) << app.Output();
  // S_FALSE is still a success code; it tells the caller that the core was already running.
  EXPECT_EQ(Hex(S_FALSE), v["init2"]) << app.Output();
  EXPECT_EQ(kOk, v["create2"]) << "the registry of the first Init" << app.Output();
  // Neither the options nor the start-up documents were read or written.
  EXPECT_FALSE(oxtest::FileExists(app.File(L"runtime.xml")));
  std::string before, after;
  ASSERT_TRUE(oxtest::ReadTextFile(app.File(L"before.oxreg"), &before));
  ASSERT_TRUE(oxtest::ReadTextFile(app.File(L"default.oxreg"), &after));
  // The swapped options demand a new scan without fx_counted.dll, so a rescan would have changed
  // this file.
  EXPECT_EQ(before, after);
}

// The counterpart of the test above: with Uninit in between, the same options do take effect. The
// creates are numbered through the script: 1 and 2 in the first session, 3 after Uninit, 4 and 5
// in the second session.
TEST_F(StartupHostTest, InitAfterUninitStartsFromAFreshRegistry) {
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  ASSERT_TRUE(app.AddFixture(fx::fx_counted));
  // Serves as the control: no options exclude it, so its success in the second session shows that
  // only the excluded class is gone.
  ASSERT_TRUE(app.AddFixture(fx::fx_plain));
  ASSERT_TRUE(app.Write(L"other.xml", kWithoutCounted));
  const std::wstring counted = fx::fx_counted.clsidText;
  const std::wstring plain = fx::fx_plain.clsidText;
  auto v = app.Run(L"init create " + counted + L" create " + plain + L" uninit create " + counted +
                   L" copy other.xml oxoptions.xml init create " + counted + L" create " + plain + L" uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["create1"]) << app.Output();
  EXPECT_EQ(kOk, v["create2"]) << app.Output();
  // After Uninit activation is refused as a whole, which differs from the answer for an unknown
  // class.
  EXPECT_EQ(Hex(CO_E_NOTINITIALIZED), v["create3"]) << app.Output();
  EXPECT_EQ(kOk, v["init2"]) << app.Output();
  EXPECT_EQ(Hex(REGDB_E_CLASSNOTREG), v["create4"]) << "the new scan left the class out" << app.Output();
  EXPECT_EQ(kOk, v["create5"]) << app.Output();
}

// --- A failed application run leaves the running registry alone ---------

struct RunFailureCase {
  const char* label;
  // Written into "application.xml" as the class to run.
  const wchar_t* clsid;  // of the application document; null: no document
  // What OxRunApplication must return, which is the error of the step that failed and not a
  // general code.
  HRESULT expected;
};

class RunFailureTest : public ::testing::WithParamInterface<RunFailureCase>, public DocsBound {};

// Activates a class before and after a failing run in one process. The second activation shows
// that the failure did not cost the host its registry.
TEST_P(RunFailureTest, AnswersTheActivationsFailureAndKeepsTheRegistry) {
  const RunFailureCase& c = GetParam();
  StagedApp app;
  ASSERT_TRUE(app.Ok());
  // Each fixture can make the run fail at another point, and fx_counted also serves as the class
  // that has to keep working.
  for (const fx::Fixture* f : {&fx::fx_counted, &fx::fx_gcofails, &fx::fx_plain}) {
    ASSERT_TRUE(app.AddFixture(*f));
  }
  if (c.clsid) {
    ASSERT_TRUE(app.Write(L"application.xml", "<application><clsid>" + oxtest::Narrow(c.clsid) +
                                                   "</clsid><name>main</name></application>"));
  }
  // Used both before and after the run, so create1 and create2 differ only in the failed run
  // between them.
  const std::wstring counted = fx::fx_counted.clsidText;
  // fx_plain is registered by the scan and then goes missing.
  auto v = app.Run(L"init create " + counted + L" delete fx_plain.dll run application.xml create " + counted +
                   L" create " + oxtest::kSentinelClass + L" uninit");
  EXPECT_EQ(kOk, v["init1"]) << app.Output();
  EXPECT_EQ(kOk, v["create1"]) << app.Output();
  EXPECT_EQ(Hex(c.expected), v["run1"]) << app.Output();
  EXPECT_EQ(kOk, v["create2"]) << "the registry of Init is still in use" << app.Output();
  // A class that was never registered must still be reported as such, so the success above is not
  // a blanket answer.
  EXPECT_EQ(Hex(REGDB_E_CLASSNOTREG), v["create3"]) << app.Output();
  // The next start scans afresh.
  EXPECT_FALSE(oxtest::FileExists(app.File(L"runtime.xml")));
  // Nothing was staged, so Init scanned and wrote both files. The table test shows that uninit
  // leaves them in place, so their absence comes from the failed run.
  EXPECT_FALSE(oxtest::FileExists(app.File(L"default.oxreg")));
}

// Belongs to none of the staged libraries, so the run already fails at the registry lookup.
const wchar_t kUnregisteredApp[] = L"{9E3F4C21-7A5B-4D08-B1C6-2E8F0A4D7B93}";

// The rows follow activation step by step: finding the class, loading its library, getting the
// class object, asking for the interface. A missing document gives the same answer as an
// unregistered class. For "library_missing" the script deletes fx_plain.dll after Init has
// registered it.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    ::testing::Values(RunFailureCase{"missing_document", nullptr, REGDB_E_CLASSNOTREG},
                      RunFailureCase{"class_not_registered", kUnregisteredApp, REGDB_E_CLASSNOTREG},
                      RunFailureCase{"library_missing", fx::fx_plain.clsidText, CO_E_DLLNOTFOUND},
                      RunFailureCase{"class_object_refused", fx::fx_gcofails.clsidText, CLASS_E_CLASSNOTAVAILABLE},
                      RunFailureCase{"no_IApplication", fx::fx_counted.clsidText, E_NOINTERFACE}),
    [](const ::testing::TestParamInfo<RunFailureCase>& info) { return std::string(info.param.label); });

}  // namespace
