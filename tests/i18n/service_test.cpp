// The i18n service: its locale catalogue, the choice of the current locale,
// the saved choice, the two bus messages, and the readers it hands out and
// switches. Driven through a stand-in core with a recording bus.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "FakeCore.h"
#include "I18NTestSupport.h"
#include "TempDir.h"
#include "i18n/I18N.h"
#include "i18n/I18NSettings.h"
#include "i18n/LocaleCatalogue.h"

namespace {

using i18ntest::Bstr;
using i18ntest::CFakeCore;
using i18ntest::CRecordingBus;
using i18ntest::Text;

// What WriteI18n puts into one ".i18n" file. An empty style or description leaves its element out,
// just as -1 does for the language id.
struct LocaleFile {
  std::wstring fileName;
  int langId;  // -1: none
  std::wstring style, description;
  std::vector<std::wstring> candidates;
};

// Texts go into the XML as they are, without escaping, so callers must not pass markup characters.
// Language id 0 is written like any other, as only negative values are left out. The file is
// stored as UTF-8 to match its declaration.
bool WriteI18n(const std::wstring& dir, const LocaleFile& f) {
  std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<language>\r\n";
  if (f.langId >= 0) xml += L"\t<LangId>" + std::to_wstring(f.langId) + L"</LangId>\r\n";
  for (const auto& c : f.candidates) xml += L"\t<Candidate>" + c + L"</Candidate>\r\n";
  if (!f.style.empty()) xml += L"\t<Style>" + f.style + L"</Style>\r\n";
  if (!f.description.empty()) xml += L"\t<Description>" + f.description + L"</Description>\r\n";
  xml += L"</language>\r\n";
  return oxtest::WriteTextFile(dir + f.fileName, i18ntest::Utf8(xml));
}

// A language id no Wine user runs with, so the default locale comes from
// language 0 in these tests.
constexpr int kOtherLang = 0x0401;

// The service under test runs over app_'s "languages" folder and gets its readers and its bus from
// a fake core. The bus records what the service sends, together with the service's locale at that
// moment, which is why it is given the service.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, i18ntest::ProcessCore());
    languages_ = app_.Path() + L"languages\\";
    ASSERT_TRUE(CreateDirectoryW(languages_.c_str(), nullptr));
    ASSERT_EQ(S_OK, comkit::Object<CFakeCore>::CreateInstance(&core_));
    ASSERT_EQ(S_OK, comkit::Object<CRecordingBus>::CreateInstance(&bus_));
    // The service reaches the bus through the core; a test that wants none resets this pointer
    // before it calls Service().
    core_->bus = static_cast<IMsgBus*>(bus_);
  }
  void TearDown() override {
    // The bus lets go of the service before service_ does, so it keeps no pointer to a released
    // object. The null checks matter because TearDown also runs after a SetUp that failed halfway.
    if (bus_) bus_->service = nullptr;
    service_.Reset();
    if (bus_) bus_->Release();
    if (core_) core_->Release();
  }
  void Write(std::initializer_list<LocaleFile> files) {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    for (const LocaleFile& f : files) ASSERT_TRUE(WriteI18n(languages_, f));
  }
  // The service over the files written so far.
  II18N* Service() {
    // A second call replaces the service, and the new one starts without a current locale. The
    // pointer returned carries no reference of its own: it is good until the next call or
    // TearDown.
    service_.Reset();
    EXPECT_EQ(S_OK, oxcore::CreateI18N(static_cast<IOxCore*>(core_), app_.Path(), service_.Receive()));
    bus_->service = service_.Get();
    return service_.Get();
  }
  std::wstring AllLocales() {
    Bstr all;
    EXPECT_EQ(S_OK, service_->GetAllLocale(all.Receive()));
    return all.Str();
  }
  std::wstring Current() {
    Bstr now;
    EXPECT_EQ(S_OK, service_->GetLocale(now.Receive()));
    return now.Str();
  }
  // Reads the settings file itself and not the service, so it shows what a later service would
  // find.
  std::wstring Saved() { return oxcore::ReadSelectedLocale(languages_ + L"settings.xml"); }

  // TempDir's path ends with a separator, so names are appended to it directly here and in the
  // tests.
  oxtest::TempDir app_;
  std::wstring languages_;
  // These two are plain pointers, each owning one reference from CreateInstance that TearDown
  // releases.
  comkit::Object<CFakeCore>* core_ = nullptr;
  comkit::Object<CRecordingBus>* bus_ = nullptr;
  comkit::ComPtr<II18N> service_;
};

TEST_F(ServiceTest, TheCatalogueListsUsableFilesByLowerCaseId) {
  // Three of these files are usable. A file without a description or without a language id is left
  // out, and so is 70000, which does not fit the 16-bit USHORT that GetLocaleInfo hands out.
  // EN-X.i18n is listed as "en-x".
  Write({{L"en.i18n", 1033, L"", L"English", {}},
         {L"EN-X.i18n", 1033, L"x", L"English variant", {}},
         {L"zh-cn.i18n", 2052, L"", L"Chinese", {L"en"}},
         {L"nodesc.i18n", 1031, L"", L"", {}},
         {L"nolang.i18n", -1, L"", L"No language", {}},
         {L"badlang.i18n", 70000, L"", L"Out of range", {}},
         {L"notes.txt", 1033, L"", L"Not a language file", {}}});
  // The closing tag is cut off, so this file does not parse; the folder on the next line has the
  // right extension but is no file. Neither may keep the other files from being listed.
  ASSERT_TRUE(oxtest::WriteTextFile(languages_ + L"broken.i18n", "<language><LangId>1</LangId"));
  ASSERT_TRUE(CreateDirectoryW((languages_ + L"dir.i18n").c_str(), nullptr));
  Service();
  // Each id is followed by a newline, the last one too.
  EXPECT_EQ(L"en\nen-x\nzh-cn\n", AllLocales());

  USHORT lang = 0;
  Bstr style, description;
  ASSERT_EQ(S_OK, service_->GetLocaleInfo(Bstr(L"en-x"), &lang, style.Receive(), description.Receive()));
  EXPECT_EQ(1033, lang);
  EXPECT_EQ(L"x", style.Str());
  EXPECT_EQ(L"English variant", description.Str());
  // The out strings are overwritten without a look at what they held.
  ASSERT_EQ(S_OK, service_->GetLocaleInfo(Bstr(L"zh-cn"), &lang, style.Receive(), description.Receive()));
  EXPECT_EQ(2052, lang);
  EXPECT_EQ(L"", style.Str());
  // A locale without a style gives a BSTR of length zero, never a null pointer.
  EXPECT_NE(nullptr, static_cast<BSTR>(style));

  struct Case {
    const char* name;
    BSTR id;
    bool outs;
    HRESULT expected;
  };
  Bstr empty(L""), capital(L"EN"), unknown(L"de");
  // The cases fix the order of the checks. An empty id with null outs gives E_INVALIDARG, so the
  // id is looked at first; "EN" with null outs gives E_POINTER, so the outs are checked before the
  // lookup. With outs, "EN" fails because ids are kept in lower case and the request is not
  // folded.
  for (const Case& c : {Case{"null id", nullptr, true, E_INVALIDARG}, Case{"empty id", empty, true, E_INVALIDARG},
                        Case{"empty id, null outs", empty, false, E_INVALIDARG},
                        Case{"null outs", capital, false, E_POINTER}, Case{"capitals", capital, true, E_FAIL},
                        Case{"unknown", unknown, true, E_FAIL}}) {
    SCOPED_TRACE(c.name);
    Bstr s, d;
    EXPECT_EQ(c.expected, service_->GetLocaleInfo(c.id, c.outs ? &lang : nullptr, c.outs ? s.Receive() : nullptr,
                                                  c.outs ? d.Receive() : nullptr));
  }
}

TEST_F(ServiceTest, ListsAndLocalesAnswerWithNewStrings) {
  Service();
  EXPECT_EQ(L"", AllLocales()) << "an empty catalogue is a zero-length string";
  EXPECT_EQ(L"", Current());
  EXPECT_EQ(E_POINTER, service_->GetAllLocale(nullptr));
  EXPECT_EQ(E_POINTER, service_->GetLocale(nullptr));
  BSTR held = SysAllocString(L"held");
  BSTR slot = held;
  // Unlike GetLocaleInfo, these two refuse a slot that already holds a string and leave it alone,
  // so the caller still has to free it.
  EXPECT_EQ(E_INVALIDARG, service_->GetAllLocale(&slot));
  EXPECT_EQ(E_INVALIDARG, service_->GetLocale(&slot));
  EXPECT_EQ(held, slot);
  SysFreeString(held);
  // Without a saved choice or a default there is no locale to switch to, so the call fails before
  // any message is sent.
  EXPECT_EQ(E_INVALIDARG, service_->SetLocale(nullptr)) << "nothing to choose from";
  EXPECT_TRUE(bus_->Messages().empty());
}

TEST_F(ServiceTest, ThePrimaryLocaleRule) {
  struct Case {
    const char* name;
    std::vector<LocaleFile> order;
    const wchar_t* primary;
  };
  // A file without a style beats a styled one in either order. Among styled files the first stays,
  // among plain ones the last wins: s2 before s1 gives s2, p1 before p2 gives p2. A file for
  // another language is never taken, even when it is the only one.
  const Case cases[] = {
      {"plain after styled", {{L"a-x.i18n", 0, L"s", L"d", {}}, {L"b.i18n", 0, L"", L"d", {}}}, L"b"},
      {"plain before styled", {{L"b.i18n", 0, L"", L"d", {}}, {L"a-x.i18n", 0, L"s", L"d", {}}}, L"b"},
      {"two styled: the first", {{L"s2.i18n", 0, L"s", L"d", {}}, {L"s1.i18n", 0, L"t", L"d", {}}}, L"s2"},
      {"two plain: the last", {{L"p1.i18n", 0, L"", L"d", {}}, {L"p2.i18n", 0, L"", L"d", {}}}, L"p2"},
      {"other language only", {{L"o.i18n", kOtherLang, L"", L"d", {}}}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oxtest::TempDir dir;
    for (const LocaleFile& f : c.order) ASSERT_TRUE(WriteI18n(dir.Path(), f));
    // The catalogue starts without a directory and the files are added by hand, so the order is
    // the one in the table and not what a directory listing happens to give.
    oxcore::CLocaleCatalogue catalogue(L"");
    for (const LocaleFile& f : c.order) EXPECT_TRUE(catalogue.AddFile(dir.File(f.fileName), f.fileName));
    EXPECT_EQ(c.primary, catalogue.PrimaryLocale(0));
  }
}

TEST_F(ServiceTest, AnEmptyRequestTakesTheSavedChoiceOrTheDefault) {
  // Only "en" has language 0 and can become the default. If "fr" is chosen, it must have come from
  // the settings file.
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  struct Case {
    const char* name;
    const char* settings;  // null: no file
    const wchar_t* chosen;
    bool rewritten;
  };
  // The last column tells whether the file's contents change: a valid saved choice is left as it
  // stands, while a missing, unknown or unparsable one is replaced by the default.
  const Case cases[] = {
      {"no settings file", nullptr, L"en", true},
      {"saved choice", "<I18NSettings><selected>fr</selected></I18NSettings>", L"fr", false},
      {"saved choice not in the catalogue", "<I18NSettings><selected>de</selected></I18NSettings>", L"en", true},
      {"unparsable settings", "<I18NSettings><selected>fr", L"en", true},
      {"any root name", "<x><selected>fr</selected></x>", L"fr", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch in the case before may have written this file, so each case starts by removing
    // it.
    DeleteFileW((languages_ + L"settings.xml").c_str());
    if (c.settings) {
      ASSERT_TRUE(oxtest::WriteTextFile(languages_ + L"settings.xml", c.settings));
    }
    std::string before;
    oxtest::ReadTextFile(languages_ + L"settings.xml", &before);
    // A new service has no current locale, so the request below is a real change, and the old
    // locale in its messages is empty.
    Service();
    // The bus outlives the services of all the cases and its list keeps growing, so this case's
    // messages are counted from here.
    const size_t sent = bus_->Messages().size();
    EXPECT_EQ(S_OK, service_->SetLocale(nullptr));
    EXPECT_EQ(c.chosen, Current());
    EXPECT_EQ(c.chosen, Saved());
    std::string after;
    oxtest::ReadTextFile(languages_ + L"settings.xml", &after);
    // Comparing contents also covers the case without a file, where the text before is empty.
    EXPECT_EQ(c.rewritten, before != after);
    auto messages = bus_->Messages();
    ASSERT_EQ(sent + 2, messages.size());
    EXPECT_EQ(L"ox.i18n.locale.changing", messages[sent].id);
    EXPECT_EQ(L"", messages[sent].oldLocale);
    EXPECT_EQ(c.chosen, messages[sent].newLocale);
    EXPECT_EQ(L"", messages[sent].serviceLocale) << "the current locale changes between the messages";
    EXPECT_EQ(L"ox.i18n.locale.changed", messages[sent + 1].id);
    EXPECT_EQ(c.chosen, messages[sent + 1].newLocale);
    EXPECT_EQ(c.chosen, messages[sent + 1].serviceLocale);
  }
}

TEST_F(ServiceTest, TheSettingsFileIsWrittenAsADocument) {
  Write({{L"en.i18n", 0, L"", L"English", {}}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  std::string text;
  ASSERT_TRUE(oxtest::ReadTextFile(languages_ + L"settings.xml", &text));
  // Only this part is searched for, so an XML declaration may stand before it. Line ends and the
  // tab are compared exactly.
  EXPECT_NE(std::string::npos, text.find("<I18NSettings>\r\n\t<selected>en</selected>\r\n</I18NSettings>")) << text;
}

TEST_F(ServiceTest, SetLocaleResults) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  const size_t sent = bus_->Messages().size();
  struct Case {
    const char* name;
    std::wstring id;
    HRESULT expected;
  };
  // The id is read up to its first NUL: the five characters of the last case count as "en", which
  // is already current and so succeeds without a change. Unknown and capitalised ids fail and
  // leave the current locale alone.
  const Case cases[] = {{"the current id", L"en", S_OK},
                        {"unknown", L"de", E_FAIL},
                        {"capitalised", L"FR", E_FAIL},
                        {"the id up to its NUL", std::wstring(L"en\0fr", 5), S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, service_->SetLocale(Bstr(c.id)));
    EXPECT_EQ(L"en", Current());
  }
  // This covers all four cases at once: neither a repeated id nor a refused one may reach the bus.
  EXPECT_EQ(sent, bus_->Messages().size()) << "nothing announced";
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"fr")));
  auto messages = bus_->Messages();
  ASSERT_EQ(sent + 2, messages.size());
  EXPECT_EQ(L"en", messages[sent].oldLocale);
  EXPECT_EQ(L"fr", messages[sent].newLocale);
}

TEST_F(ServiceTest, AFailedChangingMessageChangesNothing) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  comkit::ComPtr<II18NReader> reader;
  ASSERT_EQ(S_OK, service_->GetReader(Bstr(L"app"), reader.Receive()));
  // The string files are written only now, after the reader was made with "en" current, so its
  // table is still empty. An id that comes back as itself later shows that "fr" was not loaded.
  i18ntest::WriteLocale(languages_, L"fr", L"", {{L"k", L"French"}});
  i18ntest::WriteLocale(languages_, L"en", L"", {{L"k", L"English"}});
  bus_->changingResult = E_ACCESSDENIED;
  EXPECT_EQ(E_ACCESSDENIED, service_->SetLocale(Bstr(L"fr")));
  EXPECT_EQ(L"en", Current());
  EXPECT_EQ(L"en", Saved());
  // The prefix "ox.i18n.locale." is 15 characters long. The last message being "changing" means
  // that no "changed" followed the failure.
  EXPECT_EQ(L"changing", bus_->Messages().back().id.substr(15));
  EXPECT_EQ(L"k", Text(reader.Get(), L"k")) << "the reader was not switched";
  bus_->changingResult = S_OK;
  // The same request works once the bus agrees, so the failed attempt left nothing behind that
  // blocks the next one.
  EXPECT_EQ(S_OK, service_->SetLocale(Bstr(L"fr")));
  EXPECT_EQ(L"French", Text(reader.Get(), L"k"));
}

// A reader made while a switch is under way (after the switch listed the
// readers) still ends up in the new locale; after a switch that failed, new
// readers get the current one.
TEST_F(ServiceTest, AReaderMadeDuringASwitchFollowsIt) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  i18ntest::WriteLocale(languages_, L"fr", L"", {{L"k", L"French"}});
  i18ntest::WriteLocale(languages_, L"en", L"", {{L"k", L"English"}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  comkit::ComPtr<II18NReader> late;
  // The callback calls GetReader while SetLocale is still running on this thread, so the service
  // has to answer calls made from inside its own messages. Its result is not checked here; the
  // test looks at the pointer afterwards.
  bus_->during = [&](const std::wstring& id) {
    if (id == L"ox.i18n.locale.changing") service_->GetReader(Bstr(L"app"), late.Receive());
  };
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"fr")));
  ASSERT_TRUE(late);
  EXPECT_EQ(L"French", Text(late.Get(), L"k"));

  // The callback is cleared first, or the next "changing" message would ask for a reader again.
  bus_->during = nullptr;
  bus_->changingResult = E_FAIL;
  EXPECT_EQ(E_FAIL, service_->SetLocale(Bstr(L"en")));
  comkit::ComPtr<II18NReader> after;
  // "App" is another instance name than "app", so this is a newly made reader and not the one
  // already switched; both names lead to the same folder.
  ASSERT_EQ(S_OK, service_->GetReader(Bstr(L"App"), after.Receive()));
  EXPECT_EQ(L"French", Text(after.Get(), L"k"));
}

TEST_F(ServiceTest, FailuresOfTheCoreAreReturnedWithNothingChanged) {
  Write({{L"en.i18n", 0, L"", L"English", {}}});
  Service();
  // The service lists the readers before it announces or saves anything. A failure there must
  // therefore leave no message, no current locale and no settings file.
  core_->allInstancesResult = E_OUTOFMEMORY;
  EXPECT_EQ(E_OUTOFMEMORY, service_->SetLocale(Bstr(L"en")));
  EXPECT_EQ(L"", Current());
  EXPECT_TRUE(bus_->Messages().empty());
  EXPECT_FALSE(oxtest::FileExists(languages_ + L"settings.xml"));
}

TEST_F(ServiceTest, WithoutABusTheSwitchStillHappens) {
  Write({{L"en.i18n", 0, L"", L"English", {}}});
  i18ntest::WriteLocale(languages_, L"en", L"", {{L"k", L"English"}});
  // The bus is taken away before the service is made, so the service never gets to see one.
  core_->bus.Reset();
  Service();
  comkit::ComPtr<II18NReader> reader;
  // A null name gives the application's own reader, the one that loads from app_'s "languages"
  // folder.
  ASSERT_EQ(S_OK, service_->GetReader(nullptr, reader.Receive()));
  EXPECT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  EXPECT_EQ(L"en", Current());
  EXPECT_EQ(L"English", Text(reader.Get(), L"k"));
  EXPECT_EQ(L"en", Saved());
  EXPECT_TRUE(bus_->Messages().empty());
}

TEST_F(ServiceTest, ReadersThatRefuseTryTheCandidates) {
  Write({{L"en.i18n", 0, L"", L"English", {L"base", L"en-gb", L"en-us"}}});
  Service();
  struct Case {
    const char* name;
    std::set<std::wstring> accepts;
    std::vector<std::wstring> tried;
    HRESULT expected;
  };
  // The locale itself is tried first, then its candidates in file order, stopping at the first one
  // taken. In the second case "en-us" would be taken too but is never tried, because "en-gb" comes
  // before it. If nothing is taken, the switch still counts and S_FALSE reports it.
  const Case cases[] = {
      {"takes the locale", {L"en"}, {L"en"}, S_OK},
      {"takes the second candidate", {L"en-gb", L"en-us"}, {L"en", L"base", L"en-gb"}, S_OK},
      {"takes nothing", {}, {L"en", L"base", L"en-gb", L"en-us"}, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the service of the case before, "en" would already be current and the switch would do
    // nothing.
    Service();
    comkit::Object<i18ntest::CPickyReader>* picky = nullptr;
    ASSERT_EQ(S_OK, comkit::Object<i18ntest::CPickyReader>::CreateInstance(&picky, c.accepts));
    // The reader goes straight into the instance table, where the switch finds it without
    // GetReader ever having made it.
    ASSERT_EQ(S_OK, core_->OxSetInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(L"picky"),
                                         static_cast<II18NReader*>(picky)));
    const size_t sent = bus_->Messages().size();
    EXPECT_EQ(c.expected, service_->SetLocale(Bstr(L"en")));
    EXPECT_EQ(c.tried, picky->tried);
    EXPECT_EQ(L"en", Current()) << "the change is made either way";
    EXPECT_EQ(sent + 2, bus_->Messages().size());
    // Taken out again, so that the next case's switch meets only its own reader.
    core_->OxDropInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(L"picky"));
    // This is the reference from CreateInstance; it kept the reader alive for the check of its
    // list above.
    picky->Release();
  }
}

TEST_F(ServiceTest, ReadersByComponentName) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  struct Folder {
    std::wstring dir, text;
  };
  const Folder folders[] = {{L"languages\\", L"app"},
                            {L"desklanguages\\", L"desk"},
                            {L"sdklanguages\\", L"sdk"},
                            {L"modules\\chat\\languages\\", L"chat"}};
  for (const Folder& f : folders) {
    // The path is passed without its last separator.
    ASSERT_TRUE(i18ntest::MakeDirectories(app_.Path() + f.dir.substr(0, f.dir.size() - 1)));
    i18ntest::WriteLocale(app_.Path() + f.dir, L"en", L"", {{L"who", f.text + L" en"}});
    i18ntest::WriteLocale(app_.Path() + f.dir, L"fr", L"", {{L"who", f.text + L" fr"}});
  }
  Service();
  // The locale is set before any reader exists, so the texts below show that a new reader starts
  // in the current locale.
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
  };
  // Names are trimmed and folded to lower case to find the folder: " App\t" leads to "languages"
  // and "  chat  " to "modules\chat\languages". For "other" there is no folder, so the reader
  // loads nothing and the id comes back.
  const Case cases[] = {{L"", L"app en"},          {L"app", L"app en"},         {L" App\t", L"app en"},
                        {L"zordesktop", L"desk en"}, {L"ZorDesktop ", L"desk en"}, {L"sdki18nid", L"sdk en"},
                        {L"Chat", L"chat en"},     {L"  chat  ", L"chat en"},   {L"other", L"who"}};
  // Keeping each reader also keeps its address in use, so the comparison with earlier ones cannot
  // be fooled by a reused address.
  std::vector<comkit::ComPtr<II18NReader>> readers;
  for (const Case& c : cases) {
    SCOPED_TRACE(i18ntest::Utf8(c.name));
    comkit::ComPtr<II18NReader> reader;
    ASSERT_EQ(S_OK, service_->GetReader(Bstr(c.name), reader.Receive()));
    EXPECT_EQ(c.text, Text(reader.Get(), L"who"));
    comkit::ComPtr<II18NReader> again;
    ASSERT_EQ(S_OK, service_->GetReader(Bstr(c.name), again.Receive()));
    EXPECT_EQ(reader.Get(), again.Get()) << "one reader per name as passed";
    // Folder and identity are separate matters: "", "app" and " App\t" read the same files but are
    // three different readers.
    for (const auto& earlier : readers) EXPECT_NE(earlier.Get(), reader.Get());
    readers.push_back(reader);
  }
  // Every reader in the table follows a switch.
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"fr")));
  EXPECT_EQ(L"app fr", Text(readers[0].Get(), L"who"));
  // Index 7 is "  chat  " and index 6 is "Chat"; the steps below drop only the latter.
  EXPECT_EQ(L"chat fr", Text(readers[7].Get(), L"who"));

  // A dropped reader is no longer switched; the name gets a fresh reader.
  ASSERT_EQ(S_OK, service_->DropReader(Bstr(L"Chat")));
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  // The dropped reader still works for whoever holds it, but it stays in French while its
  // neighbour with the same folder goes back to English.
  EXPECT_EQ(L"chat fr", Text(readers[6].Get(), L"who"));
  EXPECT_EQ(L"chat en", Text(readers[7].Get(), L"who"));
  comkit::ComPtr<II18NReader> fresh;
  ASSERT_EQ(S_OK, service_->GetReader(Bstr(L"Chat"), fresh.Receive()));
  EXPECT_NE(readers[6].Get(), fresh.Get());
  EXPECT_EQ(L"chat en", Text(fresh.Get(), L"who"));

  EXPECT_EQ(E_POINTER, service_->GetReader(Bstr(L"app"), nullptr));
}

TEST_F(ServiceTest, ReaderDirectoriesByName) {
  struct Case {
    const wchar_t* name;
    const wchar_t* dir;
  };
  // This works on the text alone, so X does not have to exist. A name of nothing but white space
  // counts as empty, and only outer white space is removed: " My Module " becomes "my module" with
  // its inner space kept.
  for (const Case& c : {Case{L"", L"X\\languages\\"}, Case{L" \t", L"X\\languages\\"}, Case{L"APP", L"X\\languages\\"},
                        Case{L"zordesktop", L"X\\desklanguages\\"}, Case{L"SdkI18nId", L"X\\sdklanguages\\"},
                        Case{L" My Module ", L"X\\modules\\my module\\languages\\"}}) {
    SCOPED_TRACE(i18ntest::Utf8(c.name));
    EXPECT_EQ(c.dir, oxcore::ReaderLanguageDirectory(L"X\\", c.name));
  }
}

TEST_F(ServiceTest, ReadersByFolder) {
  Write({{L"en.i18n", 0, L"", L"English", {}}});
  oxtest::TempDir folder;
  const std::wstring dir = folder.Path().substr(0, folder.Path().size() - 1);  // without the separator
  i18ntest::WriteLocale(folder.Path(), L"de", L"", {{L"k", L"Deutsch"}});
  // This file would answer if the empty id were loaded; the last case below shows that it is not.
  i18ntest::WriteLocale(folder.Path(), L"", L"", {{L"k", L"the empty id's file"}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  struct Case {
    const char* name;
    std::wstring dir;
    const wchar_t* locale;
    const wchar_t* text;
  };
  // The three spellings lead to one folder but are different instance names, so each case gets a
  // reader of its own and none inherits a locale from the case before.
  const Case cases[] = {
      {"folder without separator", dir, L"de", L"Deutsch"},
      {"folder with separator", folder.Path(), L"de", L"Deutsch"},
      // The empty id is a new reader's own: nothing loads.
      {"null locale is the empty id", dir + L"\\.", nullptr, L"k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comkit::ComPtr<II18NReader> reader;
    ASSERT_EQ(S_OK, service_->CreateReaderDat(Bstr(c.dir), c.locale ? Bstr(c.locale) : Bstr(), reader.Receive()));
    EXPECT_EQ(c.text, Text(reader.Get(), L"k")) << "the catalogue's locale is not used";
    // Known by the folder as instance name.
    VARIANT_BOOL has = VARIANT_FALSE;
    // The fake core is asked with the path exactly as it was passed, with or without its
    // separator.
    core_->OxHasInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(c.dir), &has);
    EXPECT_EQ(VARIANT_TRUE, has);
  }
}

// A reader is in the instance table from its creation on, so a switch can
// reach it before GetReader or CreateReaderDat has given it its directory.
// The locale it was switched to must still load from that directory.
TEST_F(ServiceTest, AReaderSwitchedBeforeItHadADirectoryLoadsOnceItHasOne) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"de.i18n", kOtherLang, L"", L"German", {}}});
  oxtest::TempDir folder;
  const std::wstring dir = folder.Path().substr(0, folder.Path().size() - 1);
  i18ntest::WriteLocale(folder.Path(), L"de", L"", {{L"k", L"Deutsch"}});
  const std::wstring moduleDir = app_.Path() + L"modules\\early\\languages\\";
  ASSERT_TRUE(i18ntest::MakeDirectories(moduleDir));
  i18ntest::WriteLocale(moduleDir, L"de", L"", {{L"k", L"Modul"}});
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  struct Case {
    const char* name;
    std::wstring instanceName;
    std::function<HRESULT(II18NReader**)> obtain;
    const wchar_t* text;
  };
  // Both ways to obtain a reader are tried. The instance name has to match what each call uses for
  // its lookup, the folder path or the component name, or a second reader would be made.
  const Case cases[] = {
      {"by folder", dir, [&](II18NReader** r) { return service_->CreateReaderDat(Bstr(dir), Bstr(L"de"), r); },
       L"Deutsch"},
      {"by component", L"early", [&](II18NReader** r) { return service_->GetReader(Bstr(L"early"), r); }, L"Modul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended in "de", so going back to "en" makes the next switch to "de" a real
    // one.
    ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
    // The reader as the instance table holds it right after its creation.
    comkit::ComPtr<II18NReader> early;
    ASSERT_EQ(S_OK, core_->OxGetInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(c.instanceName),
                                         const_cast<IID*>(&IID_II18NReader), early.ReceiveVoid()));
    // The switch reaches the early reader while it has no directory, so it takes the id "de"
    // without finding the strings meant for it.
    ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"de")));
    comkit::ComPtr<II18NReader> reader;
    // This call gives the same reader its directory and must load "de" from there, although that
    // id is already the reader's current one.
    ASSERT_EQ(S_OK, c.obtain(reader.Receive()));
    EXPECT_EQ(early.Get(), reader.Get());
    EXPECT_EQ(c.text, Text(reader.Get(), L"k"));
    reader.Reset();
    early.Reset();
    // Out of the table, this reader is not switched along in the next case.
    EXPECT_EQ(S_OK, service_->DropReader(Bstr(c.instanceName)));
  }
}

// Lookups through readers from the service while the service switches.
TEST_F(ServiceTest, LookupsDuringServiceSwitchesSeeOneLocaleOrTheOther) {
  Write({{L"en.i18n", 0, L"", L"English", {}}, {L"fr.i18n", kOtherLang, L"", L"French", {}}});
  for (const wchar_t* locale : {L"en", L"fr"}) {
    i18ntest::Strings strings;
    // Each text carries its locale and its number, for instance "fr7" for id7, so a string from
    // the wrong row shows up as well as one from no locale.
    for (int i = 0; i < 100; ++i) strings.emplace_back(L"id" + std::to_wstring(i), std::wstring(locale) + std::to_wstring(i));
    i18ntest::WriteLocale(languages_, locale, L"", strings);
  }
  Service();
  ASSERT_EQ(S_OK, service_->SetLocale(Bstr(L"en")));
  constexpr int kReaders = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, sawFr{0};
  std::atomic<int> lookups[kReaders] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    // The number t is captured by value because the loop changes it while the threads start; the
    // rest is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      comkit::ComPtr<II18NReader> reader;
      if (FAILED(service_->GetReader(Bstr(L"app"), reader.Receive()))) {
        // The failure is counted and not asserted, as an ASSERT here would end only this thread.
        // The count also stops the switching loop.
        ++bad;
        return;
      }
      // 7 and 100 have no common factor, so each thread passes through all 100 ids before it
      // repeats one.
      for (int i = t; !stop.load(); i = (i + 7) % 100) {
        std::wstring text = Text(reader.Get(), (L"id" + std::to_wstring(i)).c_str());
        if (text != L"en" + std::to_wstring(i) && text != L"fr" + std::to_wstring(i)) ++bad;
        if (text == L"fr" + std::to_wstring(i)) ++sawFr;
        Bstr now;
        service_->GetLocale(now.Receive());
        // The current locale is set before the threads start, so during a switch it may be the old
        // or the new one but never empty.
        if (now.Str() != L"en" && now.Str() != L"fr") ++bad;
        ++lookups[t];
      }
    });
  }
  // Switch at least 30 times, and on until every reader has looked up
  // through switches (a loaded machine may start them late). A reader that
  // failed ends the switching at once; the bound on rounds keeps one that
  // never starts from holding the test forever.
  auto slowest = [&] {
    // Takes the smallest of the counts, since a total could look fine while one thread had hardly
    // run.
    int least = lookups[0].load();
    for (const auto& n : lookups) least = std::min(least, n.load());
    return least;
  };
  for (int round = 0;
       bad.load() == 0 && (round < 30 || ((slowest() < 300 || sawFr.load() == 0) && round < 1000)); ++round)
    EXPECT_EQ(S_OK, service_->SetLocale(Bstr(round % 2 ? L"en" : L"fr")));
  // The flag has to be set before the joins, as the threads look up until they see it.
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_GE(slowest(), 300) << "a reader did not keep up with the switches";
  // Without this the test could pass with lookups that all fell into English phases and never met
  // a switch.
  EXPECT_GT(sawFr.load(), 0);
}

}  // namespace
