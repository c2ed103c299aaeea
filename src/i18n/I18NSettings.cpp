/*
 * Stores the chosen locale id as the single field "selected" of a small document; each call loads
 * or builds a document of its own, so no state is kept between calls.
 */
#include "i18n/I18NSettings.h"

#include "base/DocumentIO.h"

namespace oxcore {

std::wstring ReadSelectedLocale(const std::wstring& settingsPath) {
  std::wstring selected;
  doc::Document document;
  if (document.Load(settingsPath)) doc::ReadStringField(document.Root(), L"selected", &selected);
  return selected;
}

bool WriteSelectedLocale(const std::wstring& settingsPath, const std::wstring& localeId) {
  doc::DocumentBuilder builder;
  return builder.Begin() && builder.AddString(builder.Root(), L"selected", localeId) &&
         builder.Write(L"I18NSettings", settingsPath);
}

}  // namespace oxcore
