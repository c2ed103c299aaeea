/*
 * Builds the files and readers that the i18n tests work on. Language files are put together as XML
 * in wide characters, escaped, converted to UTF-8 and written out, while binary tables go through
 * the record's own Build and Write. A global test environment binds the XParam documents before
 * the first test and releases them after the last.
 */
#include "I18NTestSupport.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "comkit/Object.h"
#include "i18n/BinLocaleDetails.h"
#include "i18n/I18NReader.h"
#include "base/XParamModule.h"

namespace i18ntest {
namespace {

// Language files are read through the document binding of xparam.dll.
class DocumentBinding : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)); }
  void TearDown() override { oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments); }
};

// Registering from a static initialiser gets the environment in place before the tests run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const g_binding = ::testing::AddGlobalTestEnvironment(new DocumentBinding);

std::wstring Escape(const std::wstring& s) {
  std::wstring out;
  // One pass over the input, so the ampersands it adds are not escaped again: a<b&c becomes
  // a&lt;b&amp;c.
  for (wchar_t c : s) {
    if (c == L'<') out += L"&lt;";
    else if (c == L'&') out += L"&amp;";
    else if (c == L'"') out += L"&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string Utf8(const std::wstring& s) {
  // WideCharToMultiByte fails on a length of zero, so empty text must return before the call.
  if (s.empty()) return std::string();
  // The first call only measures. The source length is passed explicitly, so n counts no
  // terminator and the string gets exactly the converted bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

bool WriteLocale(const std::wstring& dir, const std::wstring& id, const std::wstring& inherited,
                 const Strings& strings) {
  std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<locale>\r\n";
  if (!inherited.empty()) xml += L"\t<Inherited>" + Escape(inherited) + L"</Inherited>\r\n";
  xml += L"\t<Strings>\r\n";
  for (const auto& s : strings) xml += L"\t\t<String id=\"" + Escape(s.first) + L"\">" + Escape(s.second) + L"</String>\r\n";
  xml += L"\t</Strings>\r\n</locale>\r\n";
  return oxtest::WriteTextFile(dir + id + L".locale", Utf8(xml));
}

bool WriteDat(const std::wstring& path, const Strings& strings) {
  oxcore::LocaleStringMap map(strings.begin(), strings.end());
  oxcore::SBinLocaleDetails table;
  return table.Build(&map) && table.Write(path);
}

bool SetWriteTime(const std::wstring& path, int seconds) {
  SYSTEMTIME day = {2020, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  if (!SystemTimeToFileTime(&day, &ft)) return false;
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // File times count units of 100 ns, 10,000,000 to a second. The sum is made in 64 bits so that a
  // carry out of the low half reaches the high half.
  t.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000ull;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = SetFileTime(h, nullptr, nullptr, &ft) != FALSE;
  CloseHandle(h);
  return ok;
}

bool MakeDirectories(const std::wstring& path) {
  // Starting at 3 steps over a drive root such as C:\. For C:\a\b the loop creates C:\a and then
  // C:\a\b, since a parent must exist before its child; a folder that is already there counts as
  // success.
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') {
      std::wstring part = path.substr(0, i);
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  return true;
}

comkit::ComPtr<II18NReader> NewReader() {
  comkit::ComPtr<II18NReader> reader;
  EXPECT_EQ(S_OK, comkit::Object<oxcore::CI18NReader>::Create(nullptr, IID_II18NReader, reader.ReceiveVoid()));
  return reader;
}

std::wstring Text(II18NReader* reader, const wchar_t* id, HRESULT* hr) {
  Bstr in(id), out;
  HRESULT r = reader->get_String(in, out.Receive());
  if (hr) *hr = r;
  return out.Str();
}

}  // namespace i18ntest
