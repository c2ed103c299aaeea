// The staged application directory: the soak program itself, the runtime
// and its two libraries, the test components, two locales for the
// application and two modules, and the configuration files.
#include "Fixtures.h"
#include "Soak.h"
#include "TempDir.h"

namespace soak {

// Fills dir in order: binaries and fixtures, spare copies, folders, then text files. File names
// are appended straight to dir, so it must end in a separator, and why must not be null. A failed
// copy returns at once with its reason in *why; the text writes are chained through ok and
// reported together at the end.
bool StageApplication(const std::wstring& dir, std::string* why) {
  auto fail = [&](const std::string& what) {
    *why = what;
    return false;
  };
  const std::wstring bin = oxtest::ExeDirectory();
  // The FALSE passed to CopyFileW lets a copy replace a file that is already there.
  for (const wchar_t* name : {L"soak.exe", L"OxCore.dll", L"xparam.dll", L"zorlog.dll"})
    if (!CopyFileW((bin + name).c_str(), (dir + name).c_str(), FALSE)) return fail("cannot copy the built files");
  for (const fx::Fixture* f : {&fx::fx_counted, &fx::fx_nounload, &fx::fx_gcofails, &fx::fx_nogco,
                               &fx::fx_initfails, &fx::fx_doomed})
    if (!CopyFileW(f->Path().c_str(), (dir + f->File()).c_str(), FALSE)) return fail("cannot copy a fixture");
  // Spare copies for the library faults (not scanned: not ".dll").
  if (!CopyFileW(fx::fx_counted.Path().c_str(), (dir + L"fx_counted.bak").c_str(), FALSE) ||
      !CopyFileW(fx::fx_doomed.Path().c_str(), (dir + L"fx_doomed.bak").c_str(), FALSE) ||
      !CopyFileW(fx::fx_counted.Path().c_str(), (dir + L"fx_calib.bin").c_str(), FALSE))
    return fail("cannot copy the spare libraries");

  // CreateDirectoryW makes one level at a time, so each parent stands before its children. Its
  // result is not looked at here; the writes into these folders decide success.
  for (const wchar_t* sub : {L"languages", L"modules", L"modules\\soakmod", L"modules\\soakmod\\languages",
                             L"modules\\soakbad", L"modules\\soakbad\\languages", L"conf"})
    CreateDirectoryW((dir + sub).c_str(), nullptr);
  bool ok = oxtest::WriteTextFile(dir + L"languages\\en.i18n",
                                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language><LangId>1033</LangId>"
                                  "<Description>English</Description></language>\r\n") &&
            oxtest::WriteTextFile(dir + L"languages\\fr.i18n",
                                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language><LangId>1036</LangId>"
                                  "<Candidate>en</Candidate><Description>Fran\xc3\xa7" "ais</Description></language>\r\n");
  // Three folders times two locales give six files. Once ok is false, the && skips the remaining
  // writes.
  for (const wchar_t* folder : {L"languages\\", L"modules\\soakmod\\languages\\", L"modules\\soakbad\\languages\\"})
    for (const wchar_t* locale : {L"en", L"fr"})
      ok = ok && oxtest::WriteTextFile(dir + folder + locale + L".locale", names::LocaleXml(locale, locale[0] == L'f'));
  for (int n = 0; n < names::kConfigs; ++n)
    ok = ok && oxtest::WriteTextFile(dir + L"conf\\good" + std::to_wstring(n) + L".xml", names::ConfigXml(n));
  ok = ok && oxtest::WriteTextFile(dir + L"conf\\bad.xml", names::ConfigXml(99));
  std::string globals = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  // Gives k0 to k7 with the texts "value 0" to "value 7".
  for (int i = 0; i < 8; ++i)
    globals += "<entry><id>k" + std::to_string(i) + "</id>value " + std::to_string(i) + "</entry>\r\n";
  // This makes k0 a duplicate key, placed after the entry that holds "value 0".
  globals += "<entry><id>k0</id>a later entry of a key is not read</entry>\r\n";
  ok = ok && oxtest::WriteTextFile(dir + L"conf\\globals.xml", globals);
  return ok || fail("cannot write the staged files");
}

}  // namespace soak
