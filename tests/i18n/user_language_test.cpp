// The default locale is the primary locale of the user's language. Wine takes
// the user language from the process's LANG: ctest runs this suite again under
// several languages and names the expected one in OX_TEST_USER_LANGID.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeCore.h"
#include "I18NTestSupport.h"
#include "TempDir.h"
#include "i18n/I18N.h"
#include "i18n/I18NSettings.h"

namespace {

using i18ntest::Bstr;

// Calls SetLocale with a null locale over small sets of language files and checks which locale the
// service picks, saves and announces. For each case the test fills a fresh temporary directory
// through this writer, creates the I18N service on a fake core with a recording bus, then compares
// GetLocale, settings.xml and the recorded messages with one expected name. A failed ASSERT in
// here ends only the writer, not the test that called it.
void WriteLanguage(const std::wstring& dir, const std::wstring& file, unsigned langId, const std::wstring& style) {
  std::wstring xml = L"<language><LangId>" + std::to_wstring(langId) + L"</LangId>";
  if (!style.empty()) xml += L"<Style>" + style + L"</Style>";
  xml += L"<Description>d</Description></language>";
  ASSERT_TRUE(oxtest::WriteTextFile(dir + file, i18ntest::Utf8(xml)));
}

TEST(UserLanguageTest, TheDefaultLocaleIsThePrimaryLocaleOfTheUserLanguage) {
  const LANGID user = GetUserDefaultLangID();
  // Without the variable the test takes whatever language the system reports. The value goes
  // through atoi, so it has to be decimal: "1031" matches 0x0407, while "0x0407" would read as 0.
  if (const char* expected = std::getenv("OX_TEST_USER_LANGID")) {
    ASSERT_EQ(static_cast<unsigned>(std::atoi(expected)), user) << "the user language follows LANG";
  }
  ASSERT_NE(nullptr, i18ntest::ProcessCore());
  struct Case {
    const char* name;
    bool plain, styled;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"a plain and a styled locale of the language", true, true, L"user"},
      {"only a styled locale of the language", false, true, L"user-x"},
      {"no locale of the language: language 0's", false, false, L"neutral"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oxtest::TempDir app;
    const std::wstring languages = app.Path() + L"languages\\";
    ASSERT_TRUE(CreateDirectoryW(languages.c_str(), nullptr));
    if (c.styled) WriteLanguage(languages, L"user-x.i18n", user, L"x");
    if (c.plain) WriteLanguage(languages, L"user.i18n", user, L"");
    WriteLanguage(languages, L"neutral.i18n", 0, L"");
    // A decoy whose language is never the user's: 0x0401, or 0x0402 when the user has 0x0401.
    // Choosing it in the last case would show up as "other" instead of "neutral".
    WriteLanguage(languages, L"other.i18n", user == 0x0401 ? 0x0402 : 0x0401, L"");

    comkit::Object<i18ntest::CFakeCore>* core = nullptr;
    ASSERT_EQ(S_OK, comkit::Object<i18ntest::CFakeCore>::CreateInstance(&core));
    comkit::ComPtr<IOxCore> holder;
    holder.Attach(static_cast<IOxCore*>(core));
    comkit::Object<i18ntest::CRecordingBus>* bus = nullptr;
    ASSERT_EQ(S_OK, comkit::Object<i18ntest::CRecordingBus>::CreateInstance(&bus));
    core->bus.Attach(static_cast<IMsgBus*>(bus));
    comkit::ComPtr<II18N> service;
    ASSERT_EQ(S_OK, oxcore::CreateI18N(holder.Get(), app.Path(), service.Receive()));
    EXPECT_EQ(S_OK, service->SetLocale(nullptr));
    Bstr chosen;
    ASSERT_EQ(S_OK, service->GetLocale(chosen.Receive()));
    EXPECT_EQ(c.expected, chosen.Str());
    EXPECT_EQ(c.expected, oxcore::ReadSelectedLocale(languages + L"settings.xml")) << "the choice is saved";
    const auto messages = bus->Messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(L"ox.i18n.locale.changing", messages[0].id);
    EXPECT_EQ(L"ox.i18n.locale.changed", messages[1].id);
    for (const auto& m : messages) {
      // Each case starts in a new directory with no earlier choice, so the old locale is empty in
      // both messages.
      EXPECT_EQ(L"", m.oldLocale);
      EXPECT_EQ(c.expected, m.newLocale);
    }
  }
}

}  // namespace
