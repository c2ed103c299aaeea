/*
 * Holds the table of start-up situations and the helpers that stage one on disk and judge the
 * outcome. A caller takes a row, passes it to StageStartupFiles, runs the start-up step, and then
 * hands the same row to ExpectStartupFiles. ExpectSource tells from marker classes which document
 * filled a registry, whether that registry is live or read back from a file. RuntimeText and
 * DefaultText serve both staging and checking, so an untouched file is compared with the very
 * bytes that were written.
 */
#include "StartupCases.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "registry/RegistryDocuments.h"

namespace oxtest {

// The same CLSID is spelled out inside kUsableRuntime. Change both together, or every row that
// expects the cached document fails.
const wchar_t kCachedClass[] = L"{CAC4ED00-0000-4000-8000-000000000001}";
// Repeated as text in kSentinelDefault, so the two must stay equal.
const wchar_t kSentinelClass[] = L"{5E471E00-0000-4000-8000-000000000001}";
// No staged text lists this class, so finding it in a registry means that the directory was
// scanned.
const wchar_t kMsgBusClass[] = L"{790C2DCA-7C2F-4054-9888-48A18BEDB017}";
// Also listed in kUsableRuntime, so it cannot tell a scan from a cached document and ExpectSource
// does not use it.
const wchar_t kXParamClass[] = L"{6EB6CC68-A547-4615-B0C3-93F4EEA6A7DF}";

namespace {

// Library id by which ExpectStartupFiles recognises OxCore.dll in a rescanned "default.oxreg".
// Neither sentinel document contains it, so it can only get there by a scan.
const wchar_t kOxCoreLib[] = L"{C772F147-2758-44C7-99D9-608492335D21}";

// Usable because it lists coclasses. It leaves the MsgBus class out on purpose of the markers: a
// registry read from here must not look like a scanned one.
const char kUsableRuntime[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRuntime>\r\n"
    "\t<libraries><lib><libid>{C772F147-2758-44C7-99D9-608492335D21}</libid><name>OxCoreLib</name>"
    "<path>OxCore.dll</path></lib></libraries>\r\n"
    "\t<coclasses>"
    "<coclass><clsid>{CAC4ED00-0000-4000-8000-000000000001}</clsid><name>CachedClass</name>"
    "<libid>{C772F147-2758-44C7-99D9-608492335D21}</libid></coclass>"
    "<coclass><clsid>{6EB6CC68-A547-4615-B0C3-93F4EEA6A7DF}</clsid><name>XParam</name>"
    "<libid>{C772F147-2758-44C7-99D9-608492335D21}</libid></coclass>"
    "</coclasses>\r\n\t<dispatches/>\r\n</OxComRuntime>\r\n";

// Libraries and dispatch interfaces, but no coclass: unusable.
const char kNoCoclassRuntime[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRuntime>\r\n"
    "\t<libraries><lib><libid>{C772F147-2758-44C7-99D9-608492335D21}</libid><name>OxCoreLib</name>"
    "<path>OxCore.dll</path></lib></libraries>\r\n"
    "\t<coclasses/>\r\n"
    "\t<dispatches><dispatch><iid>{AD977E50-7269-4CE0-BA69-54E1E397E038}</iid><name>IMsgBus</name>"
    "<libid>{C772F147-2758-44C7-99D9-608492335D21}</libid></dispatch></dispatches>\r\n</OxComRuntime>\r\n";

// One library with one coclass. Nothing stages sentinel.dll, so the class can be registered but
// not activated; the registry checks need no more than that.
const char kSentinelDefault[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRegistry>\r\n\t<typelib>"
    "<file>sentinel.dll</file><path>sentinel.dll</path><name>SentinelLib</name>"
    "<guid>{5E471E00-0000-4000-8000-000000000000}</guid><doc/>"
    "<majorver xp.type=\"ushort\">1</majorver><minorver xp.type=\"ushort\">0</minorver>"
    "<coclasses><coclass><name>SentinelClass</name><guid>{5E471E00-0000-4000-8000-000000000001}</guid><doc/>"
    "</coclass></coclasses><dispatches/></typelib>\r\n</OxComRegistry>\r\n";

// Readable like the document above, but it holds only a dispatch interface, so a merge of it ends
// without a coclass.
const char kSentinelNoClassDefault[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRegistry>\r\n\t<typelib>"
    "<file>sentinel.dll</file><path>sentinel.dll</path><name>SentinelLib</name>"
    "<guid>{5E471E00-0000-4000-8000-000000000000}</guid>"
    "<coclasses/><dispatches><dispatch><name>ISentinel</name><guid>{5E471E00-0000-4000-8000-000000000002}</guid>"
    "</dispatch></dispatches></typelib>\r\n</OxComRegistry>\r\n";

// Breaks off with its elements still open, so it cannot be parsed. It is staged under either file
// name.
const char kMalformed[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OxComRuntime>\r\n\t<libraries><lib>";

// Null means that no file is to be written, while "" means a file of zero length. Callers must
// test the pointer, not the length, to keep kMissing and kEmptyFile apart.
const char* RuntimeText(RuntimeBefore r) {
  switch (r) {
    case RuntimeBefore::kUsable: return kUsableRuntime;
    case RuntimeBefore::kNoCoclass: return kNoCoclassRuntime;
    case RuntimeBefore::kMalformed: return kMalformed;
    case RuntimeBefore::kEmptyFile: return "";
    // Listed instead of a default label, so that a compiler which warns about unhandled
    // enumerators can report a new one.
    case RuntimeBefore::kMissing: break;
  }
  return nullptr;
}

// Follows the convention of RuntimeText: null stands for no file.
const char* DefaultText(DefaultBefore d) {
  switch (d) {
    case DefaultBefore::kSentinel: return kSentinelDefault;
    case DefaultBefore::kSentinelNoClass: return kSentinelNoClassDefault;
    case DefaultBefore::kMalformed: return kMalformed;
    case DefaultBefore::kMissing: break;
  }
  return nullptr;
}

// Looks the class up by its CLSID only; whether its library exists plays no part.
bool Has(const oxcore::CComRuntime& rt, const wchar_t* clsid) { return rt.FindCoClass(G(clsid)) != nullptr; }

using R = RuntimeBefore;
using D = DefaultBefore;
using S = Source;
using DA = DefaultAfter;
using RA = RuntimeAfter;

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Labels become gtest test names and must be unique, with letters, digits and
// underscores only. Example: in "runtime_without_coclass_merges_default" all three options are off
// and "runtime.xml" has no coclass, so the sentinel document is merged, "default.oxreg" stays as
// it was, "runtime.xml" is written from the sentinel, and the result is true.
const std::vector<StartupCase>& StartupCases() {
  static const std::vector<StartupCase> cases = {
      // RemakeRegFile off, RebuildRuntime off: a usable "runtime.xml" is all.
      {"usable_runtime_is_read_alone", false, false, false, R::kUsable, D::kSentinel, S::kCached, DA::kUnchanged,
       RA::kUnchanged, true},
      {"usable_runtime_without_default_scans_nothing", false, false, false, R::kUsable, D::kMissing, S::kCached,
       DA::kMissing, RA::kUnchanged, true},
      // ...otherwise "default.oxreg" is merged and cached.
      {"runtime_without_coclass_merges_default", false, false, false, R::kNoCoclass, D::kSentinel, S::kSentinel,
       DA::kUnchanged, RA::kFromSentinel, true},
      {"missing_runtime_merges_default", false, false, false, R::kMissing, D::kSentinel, S::kSentinel,
       DA::kUnchanged, RA::kFromSentinel, true},
      {"malformed_runtime_merges_default", false, false, false, R::kMalformed, D::kSentinel, S::kSentinel,
       DA::kUnchanged, RA::kFromSentinel, true},
      {"empty_runtime_file_merges_default", false, false, false, R::kEmptyFile, D::kSentinel, S::kSentinel,
       DA::kUnchanged, RA::kFromSentinel, true},
      // ...and scanned for first when it is missing.
      {"nothing_staged_scans_merges_and_caches", false, false, false, R::kMissing, D::kMissing, S::kScan,
       DA::kScanned, RA::kFromScan, true},
      {"unusable_runtime_without_default_scans", false, false, false, R::kNoCoclass, D::kMissing, S::kScan,
       DA::kScanned, RA::kFromScan, true},
      // RebuildRuntime: "runtime.xml" is ignored.
      {"rebuild_merges_default_over_usable_runtime", false, true, false, R::kUsable, D::kSentinel, S::kSentinel,
       DA::kUnchanged, RA::kFromSentinel, true},
      {"rebuild_without_default_scans", false, true, false, R::kUsable, D::kMissing, S::kScan, DA::kScanned,
       RA::kFromScan, true},
      // RemakeRegFile: the scan always runs; a usable "runtime.xml" still wins.
      {"remake_rescans_yet_reads_usable_runtime", true, false, false, R::kUsable, D::kSentinel, S::kCached,
       DA::kScanned, RA::kUnchanged, true},
      {"remake_rescans_yet_reads_usable_runtime_without_default", true, false, false, R::kUsable, D::kMissing,
       S::kCached, DA::kScanned, RA::kUnchanged, true},
      {"remake_with_unusable_runtime_merges_the_new_scan", true, false, false, R::kNoCoclass, D::kSentinel,
       S::kScan, DA::kScanned, RA::kFromScan, true},
      {"remake_with_missing_runtime_merges_the_new_scan", true, false, false, R::kMissing, D::kMissing, S::kScan,
       DA::kScanned, RA::kFromScan, true},
      {"remake_and_rebuild_merge_the_new_scan", true, true, false, R::kUsable, D::kSentinel, S::kScan,
       DA::kScanned, RA::kFromScan, true},
      {"remake_and_rebuild_without_any_file", true, true, false, R::kMissing, D::kMissing, S::kScan, DA::kScanned,
       RA::kFromScan, true},
      // A merge without a coclass writes nothing.
      {"merge_without_coclass_leaves_runtime_untouched", false, false, false, R::kNoCoclass, D::kSentinelNoClass,
       S::kNothing, DA::kUnchanged, RA::kUnchanged, false},
      {"scan_finding_no_library_writes_no_runtime", false, false, true, R::kMissing, D::kMissing, S::kNothing,
       DA::kScannedEmpty, RA::kMissing, false},
      {"remake_finding_no_library_keeps_usable_runtime", true, false, true, R::kUsable, D::kSentinel, S::kCached,
       DA::kScannedEmpty, RA::kUnchanged, true},
      // A present but unreadable "default.oxreg" is not scanned over.
      {"malformed_default_is_not_replaced", false, false, false, R::kMissing, D::kMalformed, S::kNothing,
       DA::kUnchanged, RA::kMissing, false},
      {"rebuild_with_malformed_default_leaves_runtime_untouched", false, true, false, R::kUsable, D::kMalformed,
       S::kNothing, DA::kUnchanged, RA::kUnchanged, false},
  };
  return cases;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartupCase.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.label; }

// File names are appended to dir directly, hence the trailing backslash. After the first failed
// write the && chain skips the remaining ones and the result is false.
bool StageStartupFiles(const std::wstring& dir, const StartupCase& c) {
  const char* runtime = RuntimeText(c.runtime);
  const char* defaults = DefaultText(c.defaults);
  bool ok = true;
  if (runtime) ok = ok && WriteTextFile(dir + L"runtime.xml", runtime);
  if (defaults) ok = ok && WriteTextFile(dir + L"default.oxreg", defaults);
  // With all three options off no "oxoptions.xml" is written, so those rows also run without an
  // options file.
  if (c.remake || c.rebuild || c.excludeCore) {
    std::string options = "<oxoptions>";
    // Only options that are on are written; one that is off is left to its default rather than set
    // to false.
    if (c.remake) options += "<RemakeRegFile>true</RemakeRegFile>";
    if (c.rebuild) options += "<RebuildRuntime>true</RebuildRuntime>";
    if (c.excludeCore) options += "<ExcludeFile>oxcore.dll</ExcludeFile>";
    ok = ok && WriteTextFile(dir + L"oxoptions.xml", options + "</oxoptions>");
  }
  return ok;
}

// A failed ASSERT leaves only this function. One in the first switch therefore skips the
// "runtime.xml" checks, and the caller still carries on.
void ExpectStartupFiles(const std::wstring& dir, const StartupCase& c) {
  const std::wstring defaultPath = dir + L"default.oxreg";
  const std::wstring runtimePath = dir + L"runtime.xml";
  std::string bytes;
  switch (c.defaultAfter) {
    case DefaultAfter::kMissing:
      EXPECT_FALSE(FileExists(defaultPath)) << "default.oxreg was written";
      break;
    case DefaultAfter::kUnchanged:
      ASSERT_TRUE(ReadTextFile(defaultPath, &bytes)) << "default.oxreg is gone";
      // Needs a row that staged the file: for DefaultBefore::kMissing the text is null and cannot
      // be compared with a string. No row pairs kMissing with kUnchanged, and the same holds for
      // "runtime.xml" below.
      EXPECT_EQ(DefaultText(c.defaults), bytes) << "default.oxreg was rewritten";
      break;
    case DefaultAfter::kScanned:
    case DefaultAfter::kScannedEmpty: {
      std::vector<oxcore::TypeLibDesc> list;
      ASSERT_TRUE(oxcore::ReadRegFile(defaultPath, &list)) << "default.oxreg is not readable";
      bool core = false, sentinel = false;
      for (const auto& lib : list) {
        core = core || lib.guid == G(kOxCoreLib);
        sentinel = sentinel || lib.name == L"SentinelLib";
      }
      // A scan finds only libraries that are there, so a remaining SentinelLib entry would come
      // from the staged document.
      EXPECT_FALSE(sentinel) << "default.oxreg was not rescanned";
      // One check for both outcomes: kScanned requires the OxCore.dll entry, kScannedEmpty forbids
      // it.
      EXPECT_EQ(c.defaultAfter == DefaultAfter::kScanned, core) << "scan of OxCore.dll";
      // The absence of OxCore.dll is not enough here, because another DLL in the directory might
      // have been listed.
      if (c.defaultAfter == DefaultAfter::kScannedEmpty) {
        EXPECT_TRUE(list.empty());
      }
      break;
    }
  }
  switch (c.runtimeAfter) {
    case RuntimeAfter::kMissing:
      EXPECT_FALSE(FileExists(runtimePath)) << "runtime.xml was written";
      break;
    case RuntimeAfter::kUnchanged:
      ASSERT_TRUE(ReadTextFile(runtimePath, &bytes)) << "runtime.xml is gone";
      EXPECT_EQ(RuntimeText(c.runtime), bytes) << "runtime.xml was rewritten";
      break;
    case RuntimeAfter::kFromSentinel:
    case RuntimeAfter::kFromScan: {
      oxcore::CComRuntime written;
      ASSERT_TRUE(oxcore::ReadRuntimeFile(runtimePath, &written)) << "runtime.xml is not readable";
      // Only two enumerators reach this point, so anything but kFromScan is the sentinel. The
      // registry was empty before the read, so its classes come from the file alone.
      ExpectSource(written, c.runtimeAfter == RuntimeAfter::kFromScan ? Source::kScan : Source::kSentinel);
      break;
    }
  }
}

// Each marker must be present exactly when its source is expected. For kScan the first two lines
// require absence and the third presence; for kNothing all three require absence.
void ExpectSource(const oxcore::CComRuntime& rt, Source source) {
  EXPECT_EQ(source == Source::kCached, Has(rt, kCachedClass)) << "cached runtime.xml";
  EXPECT_EQ(source == Source::kSentinel, Has(rt, kSentinelClass)) << "staged default.oxreg";
  EXPECT_EQ(source == Source::kScan, Has(rt, kMsgBusClass)) << "scanned OxCore.dll";
  // Missing markers alone would let a registry with some other class pass.
  if (source == Source::kNothing) {
    EXPECT_TRUE(rt.coclasses.empty());
  }
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t ch : w) s += ch < 128 ? static_cast<char>(ch) : '?';
  return s;
}

GUID G(const wchar_t* text) {
  // Building the string requires a non-null text. For an empty one &copy[0] still points at the
  // terminator.
  std::wstring copy = text;
  GUID guid = GUID_NULL;
  CLSIDFromString(&copy[0], &guid);
  return guid;
}

}  // namespace oxtest
