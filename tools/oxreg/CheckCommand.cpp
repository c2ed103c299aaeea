// oxreg check FILE...: each file against what the runtime reads from it.
// Well-formedness is decided by the runtime's own document reader, which
// also says where (line and column) a document it refuses breaks.
#include <windows.h>

#include <vector>

#include "Commands.h"
#include "Console.h"
#include "DocumentCheck.h"
#include "Text.h"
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

// Why the reader refused a file: a position ("line:column", empty when
// there is none to give) and a reason.
struct Refusal {
  std::string position;
  std::string reason;
};

Refusal Explain(const std::wstring& path, const xparam::ParseError& why) {
  const std::string position =
      why.line > 0 ? std::to_string(why.line) + ":" + std::to_string(why.column) : std::string();
  switch (why.kind) {
    case xparam::kParseNotWellFormed:
      return {position, std::string("not well-formed XML: ") + why.reason};
    case xparam::kParseBadValueMark:
      return {position, std::string("the document reader refuses it: ") + why.reason};
    default: {
      // The reader says only that there was nothing to parse: the file
      // itself tells why.
      std::string bytes;
      DWORD error = 0;
      if (!ReadBytes(path, &bytes, &error)) return {"", "cannot be read: " + ErrorText(error)};
      if (bytes.empty()) return {"", "empty file: no root element"};
      return {"", why.reason ? why.reason : "the runtime's document reader is missing"};
    }
  }
}

struct Totals {
  int errors = 0;
  int warnings = 0;
};

void CheckFile(const std::wstring& path, DocumentKind forced, Totals* totals) {
  const std::string name = Utf8(path);
  oxcore::doc::Document document;
  xparam::ParseError why;
  if (!document.Load(path, &why)) {
    // Compiler style, so that editors jump to the place: FILE:LINE:COL: error: ...
    const Refusal refusal = Explain(path, why);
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
