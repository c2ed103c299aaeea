/*
 * Loads the strings of a locale by recursion, where each call reads one file and then asks for its
 * parent one level deeper. Merging happens on the way back and into the parent's object. The
 * result is therefore the object of the farthest file read, and its Inherited field is that
 * file's, not the requested locale's.
 */
#include "i18n/LocaleDetails.h"

#include <new>

#include "base/DocumentIO.h"

namespace oxcore {

std::shared_ptr<CLocaleDetails> LoadLocaleChain(const std::wstring& languageDir, const std::wstring& id, int depth) {
  if (depth >= kMaxLocaleChainFiles) return nullptr;
  doc::Document document;
  if (!document.Load(languageDir + id + L".locale")) return nullptr;
  std::shared_ptr<CLocaleDetails> details = std::make_shared<CLocaleDetails>();
  xparam::XParamNode* root = document.Root();
  doc::ReadStringField(root, L"Inherited", &details->Inherited);
  xparam::NodePtr strings = doc::FirstChild(root, L"Strings");
  for (xparam::NodePtr s = doc::FirstChild(strings.Get(), L"String"); s; s = doc::NextNamesake(s.Get())) {
    std::wstring key, text;
    doc::ReadStringField(s.Get(), L"id", &key);
    doc::ReadString(s.Get(), &text);
    details->strings.emplace(std::move(key), std::move(text));  // the first of an id counts
  }
  if (details->Inherited.empty()) return details;
  std::shared_ptr<CLocaleDetails> parent = LoadLocaleChain(languageDir, details->Inherited, depth + 1);
  if (!parent) return details;
  // An id in both maps takes the nearer text; ids found only in the parent stay.
  for (auto& entry : details->strings) parent->strings[entry.first] = std::move(entry.second);
  return parent;
}

}  // namespace oxcore
