// oxreg check FILE...: each file against what the runtime reads from it.
// Well-formedness is decided by the runtime's own document reader; when it
// refuses a file, the reader's strict XML pass is run again on the bytes to
// say where (line and column) the document breaks.
#include <windows.h>

#include <vector>

#include "Commands.h"
#include "Console.h"
#include "DocumentCheck.h"
#include "Text.h"
#include "xml_lexer.h"
#include "base/DocumentIO.h"

namespace oxreg {
namespace {

bool ReadBytes(const std::wstring& path, std::string* bytes, DWORD* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  char buffer[65536];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0) bytes->append(buffer, read);
  if (!ok) *error = GetLastError();
  CloseHandle(file);
  return ok;
}

// Decodes a UTF-16 text (after its byte order mark) to UTF-8; false when the
// bytes are not UTF-16.
bool FromUtf16(const std::string& bytes, bool bigEndian, std::string* utf8) {
  if ((bytes.size() - 2) % 2) return false;
  std::wstring wide;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0 && !wide.empty()) return false;
  *utf8 = Utf8(wide);
  return true;
}

// "line:column" of a byte offset in normalised UTF-8 text, both from 1, the
// column counted in characters.
std::string Position(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      ++line;
      column = 1;
    } else if ((ch & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// Why the reader refused a file: a position ("line:column", empty when
// there is none to give) and a reason.
struct Refusal {
  std::string position;
  std::string reason;
};

Refusal Locate(const std::wstring& path) {
  std::string bytes;
  DWORD error = 0;
  if (!ReadBytes(path, &bytes, &error)) return {"", "cannot be read: " + ErrorText(error)};
  if (bytes.empty()) return {"", "empty file: no root element"};
  std::string text;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    if (!FromUtf16(bytes, b[0] == 0xFE, &text)) return {"", "broken UTF-16 text"};
  } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    text = bytes.substr(3);
  } else {
    text = bytes;
  }
  xparam::XmlError where;
  if (!xparam::NormalizeXmlText(&text, &where) || !xparam::CheckXmlStructure(text, &where))
    return {Position(text, where.offset), std::string("not well-formed XML: ") + where.reason};
  return {"", "the document reader refuses it: a value mark (\"xp.type\", \"xp.value\") that does not parse"};
}

struct Totals {
  int errors = 0;
  int warnings = 0;
};

void CheckFile(const std::wstring& path, DocumentKind forced, Totals* totals) {
  const std::string name = Utf8(path);
  oxcore::doc::Document document;
  if (!document.Load(path)) {
    // Compiler style, so that editors jump to the place: FILE:LINE:COL: error: ...
    const Refusal refusal = Locate(path);
    Out().Line(name + ":" + (refusal.position.empty() ? "" : refusal.position + ":") + " error: " + refusal.reason);
    ++totals->errors;
    return;
  }
  DocumentKind kind = forced;
  if (kind == DocumentKind::kUnknown) kind = KindFromFileName(path);
  xparam::XParamNode* root = document.Root();
  if (kind == DocumentKind::kUnknown) {
    const wchar_t* text = nullptr;
    int length = 0;
    xparam::Holder holder;
    std::wstring rootName;
    if (root->GetName(&text, &length, &holder) && text && length > 0) rootName.assign(text, static_cast<size_t>(length));
    kind = KindFromRootName(rootName);
    if (kind == DocumentKind::kUnknown) {
      Out().Line(name + ": error: root element \"" + Utf8(rootName) +
                 "\" and the file name do not tell which document this is; name the kind with --as");
      ++totals->errors;
      return;
    }
  }
  CheckResult result = CheckDocument(kind, root);
  int errors = 0, warnings = 0;
  for (const Finding& finding : result.findings) {
    Out().Line(name + ": " + (finding.error ? "error: " : "warning: ") +
               (finding.where.empty() ? std::string() : finding.where + ": ") + finding.text);
    (finding.error ? errors : warnings)++;
  }
  Out().Line(name + ": " + result.summary + "; " + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
             " warning(s)");
  totals->errors += errors;
  totals->warnings += warnings;
}

}  // namespace

const std::vector<std::string>& CheckKinds() {
  static const std::vector<std::string> kinds = {"registry", "runtime", "options", "application",
                                                 "language", "locale",  "settings"};
  return kinds;
}

int RunCheck(const CheckArgs& args) {
  const DocumentKind forced = args.kind.empty() ? DocumentKind::kUnknown : KindFromName(args.kind);
  Totals totals;
  for (const std::wstring& file : args.files) CheckFile(file, forced, &totals);
  return totals.errors ? kExitFinding : kExitOk;
}

}  // namespace oxreg
