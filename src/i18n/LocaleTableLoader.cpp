#include "i18n/LocaleTableLoader.h"

#include <windows.h>
#include <shlwapi.h>

#include "comkit/Guard.h"

namespace oxcore {
namespace {

// Last-write time of path as calendar time in whole seconds, comparable as
// one number.
bool WriteSeconds(const std::wstring& path, unsigned long long* out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME t;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &t))
    return false;
  *out = ((((static_cast<unsigned long long>(t.wYear) * 13 + t.wMonth) * 32 + t.wDay) * 24 + t.wHour) * 60 +
          t.wMinute) * 60 + t.wSecond;
  return true;
}

bool Exists(const std::wstring& path) { return !path.empty() && PathFileExistsW(path.c_str()); }

void Rebuild(const std::wstring& languageDir, const std::wstring& localeId, const std::wstring& datPath,
             LoadedLocale* out, std::shared_ptr<SBinLocaleDetails>* table) {
  std::shared_ptr<CLocaleDetails> chain = LoadLocaleChain(languageDir, localeId);
  if (!chain) return;
  if (!(*table)->Build(&chain->strings)) return;
  (*table)->Write(datPath);  // a table that cannot be stored still answers
  out->merged = chain;
}

}  // namespace

std::wstring RuntimeLibraryPath(const std::wstring& languageDir) {
  const std::size_t at = languageDir.find(L"languages");
  if (at == std::wstring::npos) return std::wstring();
  std::wstring beside = languageDir.substr(0, at) + L"oxcore.dll";
  if (Exists(beside)) return beside;
  const std::size_t plugins = languageDir.find(L"plugins");
  return (plugins == std::wstring::npos ? std::wstring() : languageDir.substr(0, plugins)) + L"oxcore.dll";
}

LoadedLocale LoadLocaleTable(const std::wstring& languageDir, const std::wstring& localeId) {
  LoadedLocale out;
  const bool complete = comkit::GuardedOr(false, [&] {
    std::shared_ptr<SBinLocaleDetails> table = std::make_shared<SBinLocaleDetails>();
    out.table = table;
    const std::wstring datPath = languageDir + localeId + L".dat";
    const std::wstring xmlPath = languageDir + localeId + L".locale";
    const bool haveDat = Exists(datPath);
    const bool haveXml = Exists(xmlPath);
    bool rebuild = !haveDat;
    if (haveDat && haveXml) {
      unsigned long long dat = 0, xml = 0, runtime = 0;
      const std::wstring runtimePath = RuntimeLibraryPath(languageDir);
      const bool haveRuntime = Exists(runtimePath);
      // A time that cannot be read (a ".dat" gone since it was looked for,
      // replaced by another reader) leaves the ".locale" to decide.
      if (!WriteSeconds(datPath, &dat) || !WriteSeconds(xmlPath, &xml) ||
          (haveRuntime && !WriteSeconds(runtimePath, &runtime)))
        rebuild = true;
      else
        rebuild = dat < xml || (haveRuntime && dat < runtime);
    }
    if (!rebuild && !table->Read(datPath) && haveXml) rebuild = true;
    if (rebuild) Rebuild(languageDir, localeId, datPath, &out, &table);
    return true;
  });
  if (!complete) out.merged.reset();  // whatever table there is stays; a null one answers nothing
  return out;
}

}  // namespace oxcore
