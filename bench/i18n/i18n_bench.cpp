// The string tables of the readers, against baselines measured in the same run:
// - a lookup in a 10,000-string table against std::map<std::wstring,
//   std::wstring>::find on the same keys (target: under 200 ns, within 2x);
// - loading its ".dat" against one ReadFile of the same bytes;
// - the first load of a locale (XML chain parsed, table built and written)
//   against loading the fresh ".dat" it left.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "i18n/BinLocaleDetails.h"
#include "i18n/LocaleTableLoader.h"
#include "base/XParamModule.h"

namespace {

using oxbench::Best;

constexpr int kStrings = 10000;

std::wstring Key(int i) {
  static const wchar_t* const kParts[] = {L"mainframe", L"contacts", L"settings", L"chat", L"status", L"menu"};
  return std::wstring(L"ids.") + kParts[i % 6] + L"." + std::to_wstring(i * 7919 % 100003) + L".text";
}

std::wstring Text(int i) { return L"Translated text number " + std::to_wstring(i) + L" for the demo"; }

std::wstring TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + L"oxbench_i18n_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::string Utf8(const std::wstring& s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

bool WriteText(const std::wstring& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
  CloseHandle(h);
  return ok;
}

// One CreateFileW, GetFileSize, ReadFile and CloseHandle: the least a load can do.
size_t ReadWhole(const std::wstring& path, std::vector<unsigned char>* buffer) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD size = GetFileSize(h, nullptr);
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  DWORD got = 0;
  ReadFile(h, block.get(), size, &got, nullptr);
  CloseHandle(h);
  buffer->assign(block.get(), block.get() + 1);  // keeps the read from being optimised away
  return got;
}

}  // namespace

int main() {
  oxcore::LocaleStringMap strings;
  std::map<std::wstring, std::wstring> plain;
  std::vector<std::wstring> keys;
  for (int i = 0; i < kStrings; ++i) {
    strings[Key(i)] = Text(i);
    plain[Key(i)] = Text(i);
    keys.push_back(Key(i));
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  oxcore::SBinLocaleDetails table;
  if (!table.Build(&strings)) {
    std::printf("building the table failed\n");
    return 1;
  }

  // Lookups: every key once per run, in a shuffled order, both sides. Many
  // short runs, the best counting: on a shared machine some run without
  // being interrupted.
  const int runs = 200;
  size_t sink = 0;
  const double binary = Best(
      [&] {
        for (const std::wstring& k : keys) {
          size_t length = 0;
          const char16_t* text = table.Find(reinterpret_cast<const char16_t*>(k.c_str()), &length);
          sink += text ? length : 0;
        }
      },
      runs);
  const double mapped = Best(
      [&] {
        for (const std::wstring& k : keys) {
          auto it = plain.find(k);
          sink += it != plain.end() ? it->second.size() : 0;
        }
      },
      runs);
  const double lookups = kStrings;
  const double binaryNs = binary / lookups * 1e9, mapNs = mapped / lookups * 1e9;
  std::printf("lookup in a %d-string table\n", kStrings);
  std::printf("  binary table        %8.1f ns per lookup (target under 200 ns)\n", binaryNs);
  std::printf("  std::map::find      %8.1f ns per lookup\n", mapNs);
  std::printf("  ratio               %8.2f x std::map (target within 2x)\n", binaryNs / mapNs);

  // Loading the ".dat": the reader's one read (with its structure check)
  // against a bare ReadFile of the same bytes.
  const std::wstring dir = TempFolder();
  const std::wstring dat = dir + L"bench.dat";
  if (!table.Write(dat)) {
    std::printf("writing the table failed\n");
    return 1;
  }
  const int loads = 1;
  bool allRead = true;
  const double datLoad = Best(
      [&] {
        oxcore::SBinLocaleDetails loaded;
        allRead = loaded.Read(dat) && allRead;
        sink += static_cast<size_t>(loaded.count);
      },
      100);
  std::vector<unsigned char> bytes;
  const double rawRead = Best([&] { sink += ReadWhole(dat, &bytes); }, 100);
  std::printf("loading the .dat (%u bytes)%s\n", table.size + 8, allRead ? "" : " - READ FAILED");
  std::printf("  .dat load           %8.1f us\n", datLoad / loads * 1e6);
  std::printf("  one ReadFile        %8.1f us\n", rawRead / loads * 1e6);
  std::printf("  ratio               %8.2f x ReadFile\n", datLoad / rawRead);

  // First load against a fresh ".dat": the locale inherits a base locale
  // holding every string and overrides a tenth of them.
  if (!oxcore::BindXParam(oxcore::XParamBindingKind::kDocuments)) {
    std::printf("xparam.dll is missing: no load figures\n");
    return 1;
  }
  std::wstring base = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<locale>\r\n<Strings>\r\n";
  std::wstring child = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<locale>\r\n<Inherited>base</Inherited>\r\n<Strings>\r\n";
  for (int i = 0; i < kStrings; ++i) {
    base += L"<String id=\"" + Key(i) + L"\">" + Text(i) + L"</String>\r\n";
    if (i % 10 == 0) child += L"<String id=\"" + Key(i) + L"\">Override " + std::to_wstring(i) + L"</String>\r\n";
  }
  base += L"</Strings>\r\n</locale>\r\n";
  child += L"</Strings>\r\n</locale>\r\n";
  WriteText(dir + L"base.locale", Utf8(base));
  WriteText(dir + L"child.locale", Utf8(child));
  const std::wstring childDat = dir + L"child.dat";
  int firstCount = 0, freshCount = 0;
  const double first = Best(
      [&] {
        DeleteFileW(childDat.c_str());
        oxcore::LoadedLocale loaded = oxcore::LoadLocaleTable(dir, L"child");
        firstCount = loaded.table ? loaded.table->count : 0;
      },
      10);
  const double fresh = Best(
      [&] {
        oxcore::LoadedLocale loaded = oxcore::LoadLocaleTable(dir, L"child");
        freshCount = loaded.table ? loaded.table->count : 0;
      },
      50);
  std::printf("loading a locale (two-file chain, %d strings)\n", firstCount);
  std::printf("  first load          %8.2f ms (XML chain, build, write)\n", first * 1e3);
  std::printf("  fresh .dat load     %8.2f ms (%d strings)\n", fresh * 1e3, freshCount);
  std::printf("  ratio               %8.1f x faster from the .dat\n", first / fresh);

  for (const wchar_t* name : {L"bench.dat", L"child.dat", L"base.locale", L"child.locale"})
    DeleteFileW((dir + name).c_str());
  RemoveDirectoryW(dir.c_str());
  oxcore::ReleaseXParam(oxcore::XParamBindingKind::kDocuments);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
