/*
 * Runs oxreg.exe from the test program's own directory as a child process and supports the tests
 * around that run. Before it, the staging functions fill a temporary directory with fixture
 * libraries and Arg quotes paths for the command line. After it, the text helpers search the
 * captured output.
 */
#include "OxregRun.h"

#include <windows.h>

namespace oxregtest {

oxtest::ChildResult Oxreg(const std::wstring& arguments) {
  return oxtest::RunChild(oxtest::ExeDirectory() + L"oxreg.exe", arguments, L"");
}

std::wstring Arg(const std::wstring& path) {
  std::wstring text = path;
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return L"\"" + text + L"\"";
}

bool StageFixtures(const oxtest::TempDir& dir, std::initializer_list<const fx::Fixture*> fixtures) {
  for (const fx::Fixture* fixture : fixtures)
    if (!oxtest::CopyInto(fixture->Path(), dir, fixture->File())) return false;
  return true;
}

bool StageUnloadable(const oxtest::TempDir& dir, const fx::Fixture& fixture, const std::wstring& name) {
  std::string bytes;
  if (!oxtest::ReadTextFile(fixture.Path(), &bytes)) return false;
  // Both names have twelve characters, so the replacement shifts nothing in the binary; a name of
  // another length would break its offsets.
  const std::string from = "OLEAUT32.dll", to = "OXMISSNG.dll";
  size_t at = bytes.find(from);
  if (at == std::string::npos) return false;
  bytes.replace(at, from.size(), to);
  return oxtest::WriteTextFile(dir.File(name), bytes);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Each character is cut to one byte, so only ASCII text survives.
  for (wchar_t ch : text) out.push_back(static_cast<char>(ch));
  return out;
}

std::string LineWith(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  if (at == std::string::npos) return std::string();
  size_t begin = text.rfind('\n', at);
  // With no line break before the match, rfind gives npos and the line starts at 0.
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace oxregtest
