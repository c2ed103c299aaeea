/*
 * Indexes language files in memory during construction and answers lookups from that index. The
 * constructor passes itself to FindFiles as the context pointer, and the callback hands the files
 * it is given to AddFile. AddFile fills two maps, the records by lower-cased file stem and one
 * primary id per language, which the lookups then only read.
 */
#include "i18n/LocaleCatalogue.h"

#include <windows.h>

#include <cwchar>

#include "base/FindFiles.h"
#include "base/DocumentIO.h"
#include "comkit/Guard.h"

namespace oxcore {
namespace {

bool CollectFile(const std::wstring& directory, const WIN32_FIND_DATAW& data, void* context) {
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  // A file that cannot be read stays out of the catalogue; the walk goes on.
  comkit::GuardedOr(false, [&] {
    return static_cast<CLocaleCatalogue*>(context)->AddFile(directory + data.cFileName, data.cFileName);
  });
  return true;
}

}  // namespace

CLocaleCatalogue::CLocaleCatalogue(const std::wstring& languagesDir) {
  if (!languagesDir.empty()) FindFiles(&CollectFile, L"*.i18n", languagesDir, false, this);
}

bool CLocaleCatalogue::AddFile(const std::wstring& path, const std::wstring& fileName) {
  doc::Document document;
  if (!document.Load(path)) return false;
  xparam::XParamNode* root = document.Root();
  SLocaleInfo info;
  doc::ReadUShortField(root, L"LangId", &info.LangId);
  for (xparam::NodePtr c = doc::FirstChild(root, L"Candidate"); c; c = doc::NextNamesake(c.Get())) {
    std::wstring candidate;
    doc::ReadString(c.Get(), &candidate);
    info.Candidates.push_back(std::move(candidate));
  }
  doc::ReadStringField(root, L"Style", &info.Style);
  doc::ReadStringField(root, L"Description", &info.Description);
  // A LangId still at its initial 0xFFFF or an empty description rejects the file before either
  // map is touched.
  if (info.LangId == 0xFFFF || info.Description.empty()) return false;

  // Only the last extension is cut and the rest lower-cased, so "de-DE.i18n" is stored as "de-de".
  std::wstring id = fileName.substr(0, fileName.rfind(L'.'));
  if (!id.empty()) _wcslwr_s(&id[0], id.size() + 1);
  id.resize(wcslen(id.c_str()));
  // A file without a Style takes the primary place even when it is occupied; a styled one only
  // fills a vacant place. Styled a, unstyled b, styled c of one language leave b.
  if (info.Style.empty() || primaryByLanguage_.find(info.LangId) == primaryByLanguage_.end())
    primaryByLanguage_[info.LangId] = id;
  locales_[id] = std::move(info);
  return true;
}

const SLocaleInfo* CLocaleCatalogue::Find(const std::wstring& id) const {
  auto it = locales_.find(id);
  return it == locales_.end() ? nullptr : &it->second;
}

std::wstring CLocaleCatalogue::PrimaryLocale(unsigned short langId) const {
  auto it = primaryByLanguage_.find(langId);
  return it == primaryByLanguage_.end() ? std::wstring() : it->second;
}

std::wstring CLocaleCatalogue::DefaultLocale() const {
  std::wstring id = PrimaryLocale(GetUserDefaultLangID());
  return id.empty() ? PrimaryLocale(0) : id;
}

}  // namespace oxcore
