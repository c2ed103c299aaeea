// Checking one document against what the runtime reads from it. Findings are
// errors (the runtime loses or misreads something the author meant) or
// warnings (something is ignored, or a later entry overrides an earlier one).
#ifndef OXREG_DOCUMENTCHECK_H
#define OXREG_DOCUMENTCHECK_H

#include <string>
#include <vector>

#include <xparam/xparam.h>

namespace oxreg {

enum class DocumentKind { kUnknown, kRegistry, kRuntime, kOptions, kApplication, kLanguage, kLocale, kSettings };

// "registry", "runtime", ... as --as takes them; kUnknown for other text.
DocumentKind KindFromName(const std::string& name);
const char* KindName(DocumentKind kind);
// From the file name alone ("runtime.xml", "*.oxreg", ...); kUnknown when it
// does not tell.
DocumentKind KindFromFileName(const std::wstring& path);
// From the root element's name ("OxComRuntime", "OxComRegistry", "I18NSettings").
DocumentKind KindFromRootName(const std::wstring& name);

struct Finding {
  bool error;
  std::string where;  // element path, e.g. typelib[2]/coclasses/coclass[1]/guid; empty for the document
  std::string text;
};

struct CheckResult {
  std::vector<Finding> findings;
  std::string summary;  // what the runtime reads from it
};

// Checks the tree of a document that the reader accepted.
CheckResult CheckDocument(DocumentKind kind, xparam::XParamNode* root);

}  // namespace oxreg

#endif  // OXREG_DOCUMENTCHECK_H
