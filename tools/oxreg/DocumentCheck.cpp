/*
 * Walks a parsed document of a known kind and lists what the runtime would ignore, drop or fail
 * on. CheckDocument picks one function per kind and hands it a fresh Checker; that function reads
 * the fields through the Checker, which turns problems into findings, and ends by writing the
 * summary. Findings keep the order in which the checks ran, not strictly that of the document. The
 * KindFrom functions serve the caller, which has to settle the kind before CheckDocument can run.
 */
#include "DocumentCheck.h"

#include <windows.h>

#include <map>
#include <set>

#include "Text.h"
#include "base/DocumentIO.h"

namespace oxreg {
namespace {

using xparam::NodePtr;
using xparam::XParamNode;

// A null node, a failed read and an empty name all come back as the empty string. The text is
// copied while the holder is still in scope.
std::wstring NameOf(XParamNode* node) {
  const wchar_t* text = nullptr;
  int length = 0;
  xparam::Holder holder;
  if (!node || !node->GetName(&text, &length, &holder) || !text || length <= 0) return std::wstring();
  return std::wstring(text, static_cast<size_t>(length));
}

// Collects the children in sibling order. A sibling read that fails ends the walk, and the
// children gathered up to then are still returned.
std::vector<NodePtr> Children(XParamNode* node) {
  std::vector<NodePtr> children;
  NodePtr child;
  if (!node || !node->GetFirstChild(child.Receive())) return children;
  while (child) {
    children.push_back(child);
    NodePtr next;
    if (!child->GetNextSibling(next.Receive())) break;
    child = next;
  }
  return children;
}

// Supplies the words after "holds" in a finding. Types not listed here fall to the default and are
// called a number.
const char* TypeName(int type) {
  switch (type) {
    case xparam::kTypeEmpty: return "no value";
    case xparam::kTypeString: return "text";
    case xparam::kTypeBool: return "a bool";
    case xparam::kTypeBlob: return "a blob";
    case xparam::kTypeFloat:
    case xparam::kTypeDouble:
    case xparam::kTypeLongDouble: return "a floating-point number";
    default: return "a number";
  }
}

// Gathers the findings of one document. The where argument is a path from below the root with
// positions counted from 1, such as typelib[2]/coclasses/coclass[1]/guid, and is empty for the
// root itself. The readers below take the severity from the caller, since the same defect can be
// fatal in one field and harmless in another.
class Checker {
 public:
  void Error(const std::string& where, const std::string& text) { result.findings.push_back({true, where, text}); }
  void Warn(const std::string& where, const std::string& text) { result.findings.push_back({false, where, text}); }

  // Warns about children whose names the runtime does not read, and about
  // repeats of single fields (only the first counts).
  void Unread(XParamNode* node, const std::string& where, const std::set<std::wstring>& fields,
              const std::set<std::wstring>& repeated = {}) {
    std::set<std::wstring> seen;
    for (const NodePtr& child : Children(node)) {
      const std::wstring name = NameOf(child.Get());
      const std::string at = Join(where, Utf8(name));
      // A name in fields may occur once, and a second one is warned about. A name in repeated may
      // occur any number of times and passes in silence; its contents are left to the caller.
      if (fields.count(name)) {
        if (!seen.insert(name).second) Warn(at, "repeated: only the first \"" + Utf8(name) + "\" is read");
      } else if (!repeated.count(name)) {
        Warn(at, "not read by the runtime (ignored)");
      }
    }
  }

  // An empty where stands for the root, so a field of the root prints as "LangId" and not as
  // "/LangId".
  static std::string Join(const std::string& where, const std::string& name) {
    return where.empty() ? name : where + "/" + name;
  }
  // The index is printed as given. Callers count from 0 and pass i + 1, so the second typelib
  // shows as typelib[2].
  static std::string Indexed(const std::string& where, const wchar_t* name, size_t index) {
    return Join(where, Utf8(name) + "[" + std::to_string(index) + "]");
  }

  // A text field. Answers whether it read; missing or not text gets the
  // given severity (none when consequence is null).
  bool Text(XParamNode* parent, const std::string& where, const wchar_t* name, std::wstring* out, bool error,
            const char* consequence) {
    NodePtr node = oxcore::doc::FirstChild(parent, name);
    const std::string at = Join(where, Utf8(name));
    // A missing field leaves *out as the caller passed it.
    if (!node) {
      if (consequence) Report(error, at, "missing: " + std::string(consequence));
      return false;
    }
    if (!oxcore::doc::ReadString(node.Get(), out)) {
      if (node->GetType() == xparam::kTypeEmpty) {
        // An empty element reads as no value: the same as a missing one.
        if (consequence) Report(error, at, "empty: " + std::string(consequence));
      } else {
        // Reported even when consequence is null: an optional field may be absent or empty without
        // a word, but a value of the wrong type is still worth a finding.
        Report(error, at, std::string("holds ") + TypeName(node->GetType()) + ", not text: " +
                              (consequence ? consequence : "it is read as empty"));
      }
      return false;
    }
    // True does not mean that the text has characters. Callers for which an empty text is a defect
    // test empty() themselves.
    return true;
  }

  // A GUID field: text that converts. Missing or bad leaves the zero GUID.
  bool Guid(XParamNode* parent, const std::string& where, const wchar_t* name, GUID* out, bool error,
            const char* consequence) {
    // *out is set to zero before the read and again after a failed conversion, so callers may use
    // it as a key or print it whatever the answer.
    std::wstring text;
    *out = GUID_NULL;
    if (!Text(parent, where, name, &text, error, consequence)) return false;
    if (FAILED(CLSIDFromString(text.c_str(), out))) {
      *out = GUID_NULL;
      // Here consequence is used without a null test, so unlike for Text it must not be null.
      Report(error, Join(where, Utf8(name)), "\"" + Utf8(text) + "\" is not a GUID: " + consequence);
      return false;
    }
    return true;
  }

  // Checks only that the value can be read; the number itself is thrown away. A missing field is
  // reported when required is set, and a value that cannot be read is reported in either case. The
  // consequence must not be null.
  void UShort(XParamNode* parent, const std::string& where, const wchar_t* name, bool error, bool required,
              const char* consequence) {
    NodePtr node = oxcore::doc::FirstChild(parent, name);
    const std::string at = Join(where, Utf8(name));
    unsigned short value = 0;
    if (!node) {
      if (required) Report(error, at, "missing: " + std::string(consequence));
      return;
    }
    if (!oxcore::doc::ReadUShort(node.Get(), &value))
      Report(error, at, std::string("holds ") + TypeName(node->GetType()) + ", not an unsigned 16-bit number" +
                            (node->GetType() == xparam::kTypeString ? " (mark it xp.type=\"ushort\")" : "") + ": " +
                            consequence);
  }

  // Meant for fields directly under the root, as the finding carries the bare name for its place.
  // A missing option is not reported; one that is present but unreadable is an error.
  void Bool(XParamNode* parent, const wchar_t* name) {
    NodePtr node = oxcore::doc::FirstChild(parent, name);
    bool value = false;
    if (node && !oxcore::doc::ReadBool(node.Get(), &value))
      Error(Utf8(name), std::string("holds ") + TypeName(node->GetType()) + ", not a bool" +
                            (node->GetType() == xparam::kTypeString ? " (mark it xp.type=\"bool\")" : "") +
                            ": the option keeps its default");
  }

  // Public because the check functions write the summary into it and CheckDocument returns it.
  CheckResult result;

 private:
  void Report(bool error, const std::string& where, const std::string& text) {
    if (error)
      Error(where, text);
    else
      Warn(where, text);
  }
};

// Items of a container: every child named item, in order.
std::vector<NodePtr> Items(XParamNode* parent, const wchar_t* name) {
  // Elements of other names do not count towards the position: in typelib, note, typelib the last
  // one is item 2.
  std::vector<NodePtr> items;
  for (NodePtr node = oxcore::doc::FirstChild(parent, name); node; node = oxcore::doc::NextNamesake(node.Get()))
    items.push_back(node);
  return items;
}

// The name alone gives no more than a warning. The registry and runtime checks compare it again at
// their end, where a foreign name together with no known content becomes an error.
void CheckRootName(Checker& c, XParamNode* root, const wchar_t* expected) {
  const std::wstring name = NameOf(root);
  if (name != expected)
    c.Warn("", "root element \"" + Utf8(name) + "\" instead of \"" + Utf8(expected) + "\" (read all the same)");
}

// Checks the list of type libraries, each with its classes and dispatch interfaces. Both maps lead
// from an identifier to the place where it was first seen, and both live outside the loop so that
// a class listed under two different libraries is noticed.
void CheckRegistry(Checker& c, XParamNode* root) {
  CheckRootName(c, root, L"OxComRegistry");
  c.Unread(root, "", {}, {L"typelib"});
  std::map<std::string, std::string> libids, clsids;
  size_t libraries = 0, classes = 0, dispatches = 0;
  const std::vector<NodePtr> typelibs = Items(root, L"typelib");
  for (size_t i = 0; i < typelibs.size(); ++i) {
    XParamNode* lib = typelibs[i].Get();
    const std::string at = Checker::Indexed("", L"typelib", i + 1);
    ++libraries;
    c.Unread(lib, at,
             {L"file", L"path", L"name", L"guid", L"doc", L"majorver", L"minorver", L"coclasses", L"dispatches"});
    std::wstring text;
    GUID libid;
    // Only a GUID that converted is entered, so two libraries without one are not also reported as
    // repeats of each other. The key is made from the converted value, so upper and lower case
    // spellings of one GUID meet.
    if (c.Guid(lib, at, L"guid", &libid, true, "the library is filed under the zero LIBID")) {
      // emplace keeps the first place: if typelib[1], typelib[2] and typelib[3] share a LIBID,
      // both warnings name typelib[1].
      auto inserted = libids.emplace(GuidText(libid), at);
      if (!inserted.second) c.Warn(at, "LIBID also listed by " + inserted.first->second + ": this later entry wins");
    }
    text.clear();
    // Text reports a path that is missing or has no value and answers false; the test for empty()
    // catches a text of length zero. The two cannot both fire for one library.
    if (c.Text(lib, at, L"path", &text, true, "the library cannot be loaded") && text.empty())
      c.Error(Checker::Join(at, "path"), "empty: the library cannot be loaded");
    c.Text(lib, at, L"name", &text, false, "the library has no name");
    c.Text(lib, at, L"file", &text, false, nullptr);
    c.Text(lib, at, L"doc", &text, false, nullptr);
    c.UShort(lib, at, L"majorver", false, false, "read as 0");
    c.UShort(lib, at, L"minorver", false, false, "read as 0");
    // Classes and dispatch interfaces have the same layout and share one loop. A library without
    // one of the containers is passed over in silence.
    for (const auto& list : {std::make_pair(L"coclasses", L"coclass"), std::make_pair(L"dispatches", L"dispatch")}) {
      NodePtr container = oxcore::doc::FirstChild(lib, list.first);
      const std::string containerAt = Checker::Join(at, Utf8(list.first));
      if (!container) continue;
      c.Unread(container.Get(), containerAt, {}, {list.second});
      const std::vector<NodePtr> items = Items(container.Get(), list.second);
      // Building a wstring makes this a comparison of the characters and not of two pointers.
      const bool isClass = std::wstring(list.second) == L"coclass";
      for (size_t k = 0; k < items.size(); ++k) {
        const std::string itemAt = Checker::Indexed(containerAt, list.second, k + 1);
        c.Unread(items[k].Get(), itemAt, {L"name", L"guid", L"doc"});
        GUID guid;
        // The GUID is checked for both lists, but only classes go into clsids, so a dispatch
        // interface listed twice draws no warning.
        if (c.Guid(items[k].Get(), itemAt, L"guid", &guid, true, "filed under the zero GUID") && isClass) {
          auto inserted = clsids.emplace(GuidText(guid), itemAt);
          if (!inserted.second)
            c.Warn(itemAt, "CLSID also listed by " + inserted.first->second + ": this later entry wins");
        }
        c.Text(items[k].Get(), itemAt, L"name", &text, false, "no name");
        (isClass ? classes : dispatches)++;
      }
    }
  }
  // A root called Foo with a child bar is an error, as the file is something else altogether. An
  // empty Foo, or an OxComRegistry without libraries, gets just the warning.
  if (typelibs.empty()) {
    if (NameOf(root) != L"OxComRegistry" && !Children(root).empty())
      c.Error("", "not a registry document: none of the elements the runtime reads");
    else
      c.Warn("", "no \"typelib\": the document lists no library");
  }
  // The counts take in entries that had findings, so they tell what is listed and not what is
  // usable.
  c.result.summary = "registry document: " + std::to_string(libraries) + " library(ies), " + std::to_string(classes) +
                     " class(es), " + std::to_string(dispatches) + " dispatch interface(s)";
}

// Checks the merged lists of libraries, classes and dispatch interfaces. The libraries have to be
// walked first, because libids is what the libid of a class is then looked up in.
void CheckRuntime(Checker& c, XParamNode* root) {
  CheckRootName(c, root, L"OxComRuntime");
  c.Unread(root, "", {L"libraries", L"coclasses", L"dispatches"});
  std::set<std::string> libids;
  std::wstring text;
  // Index 0 counts libraries, 1 classes and 2 dispatch interfaces; the loop over the last two
  // therefore uses list + 1.
  size_t counts[3] = {0, 0, 0};

  NodePtr libraries = oxcore::doc::FirstChild(root, L"libraries");
  if (!libraries) c.Warn("libraries", "missing: no library can be loaded");
  if (libraries) {
    c.Unread(libraries.Get(), "libraries", {}, {L"lib"});
    const std::vector<NodePtr> items = Items(libraries.Get(), L"lib");
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string at = Checker::Indexed("libraries", L"lib", i + 1);
      c.Unread(items[i].Get(), at, {L"libid", L"name", L"path"});
      GUID libid;
      // The answer is not tested: an entry with a bad LIBID goes into the set under the zero GUID,
      // so a second such entry is also reported as dropped.
      c.Guid(items[i].Get(), at, L"libid", &libid, true, "filed under the zero LIBID");
      // The first entry wins here, while in a registry document the later one does. That is why a
      // set is enough and no earlier place is named.
      if (!libids.insert(GuidText(libid)).second) c.Warn(at, "LIBID listed before: this entry is dropped");
      if (c.Text(items[i].Get(), at, L"path", &text, true, "the library cannot be loaded") && text.empty())
        c.Error(Checker::Join(at, "path"), "empty: the library cannot be loaded");
      c.Text(items[i].Get(), at, L"name", &text, false, "the library has no name");
      ++counts[0];
    }
  }
  // Pass 0 handles the classes and pass 1 the dispatch interfaces. A bad or missing GUID is an
  // error in pass 0 and a warning in pass 1.
  for (int list = 0; list < 2; ++list) {
    const wchar_t* containerName = list == 0 ? L"coclasses" : L"dispatches";
    const wchar_t* itemName = list == 0 ? L"coclass" : L"dispatch";
    const wchar_t* keyName = list == 0 ? L"clsid" : L"iid";
    NodePtr container = oxcore::doc::FirstChild(root, containerName);
    if (!container) continue;
    c.Unread(container.Get(), Utf8(containerName), {}, {itemName});
    // A new set for each pass, so a GUID used both as a CLSID and as an IID is not taken for a
    // repeat.
    std::set<std::string> keys;
    const std::vector<NodePtr> items = Items(container.Get(), itemName);
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string at = Checker::Indexed(Utf8(containerName), itemName, i + 1);
      c.Unread(items[i].Get(), at, {keyName, L"name", L"libid"});
      GUID key, libid;
      c.Guid(items[i].Get(), at, keyName, &key, list == 0, "filed under the zero GUID");
      if (!keys.insert(GuidText(key)).second) c.Warn(at, "listed before: this entry is dropped");
      // The lookup runs only for a libid that converted, so a malformed one gives one finding and
      // not two. For dispatch interfaces the libid is checked for its form but not looked up.
      if (c.Guid(items[i].Get(), at, L"libid", &libid, list == 0, "no library serves it") && list == 0 &&
          !libids.count(GuidText(libid)))
        c.Error(Checker::Join(at, "libid"), GuidText(libid) +
                                                " has no \"lib\" entry: activation answers REGDB_E_CLASSNOTREG");
      c.Text(items[i].Get(), at, L"name", &text, false, "no name");
      ++counts[list + 1];
    }
  }
  // The test is on classes, so a file with libraries but no class still lands here. It gets the
  // warning, because the error also asks for a foreign root name and no libraries.
  if (counts[1] == 0) {
    if (NameOf(root) != L"OxComRuntime" && counts[0] == 0 && !Children(root).empty())
      c.Error("", "not a runtime document: none of the elements the runtime reads");
    else
      c.Warn("coclasses", "no \"coclass\": start-up treats this runtime.xml as unusable and merges default.oxreg");
  }
  c.result.summary = "runtime document: " + std::to_string(counts[0]) + " library(ies), " +
                     std::to_string(counts[1]) + " class(es), " + std::to_string(counts[2]) + " dispatch interface(s)";
}

// The name of the root is not checked for this kind. The four switches may occur once, while the
// three list names may be repeated, one entry per element.
void CheckOptions(Checker& c, XParamNode* root) {
  c.Unread(root, "", {L"RemakeRegFile", L"RebuildRuntime", L"ConfirmCoClass", L"ScanDirRecursive"},
           {L"IncludeDir", L"ExcludeDir", L"ExcludeFile"});
  for (const wchar_t* name : {L"RemakeRegFile", L"RebuildRuntime", L"ConfirmCoClass", L"ScanDirRecursive"})
    c.Bool(root, name);
  size_t entries = 0;
  for (const wchar_t* name : {L"IncludeDir", L"ExcludeDir", L"ExcludeFile"}) {
    const std::vector<NodePtr> items = Items(root, name);
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string at = Checker::Indexed("", name, i + 1);
      std::wstring text;
      // An empty element has to be caught before ReadString, which would fail on it and turn a
      // harmless blank entry into an error.
      if (items[i]->GetType() == xparam::kTypeEmpty)
        c.Warn(at, "empty: ignored");
      else if (!oxcore::doc::ReadString(items[i].Get(), &text))
        c.Error(at, std::string("holds ") + TypeName(items[i]->GetType()) + ", not text: an empty entry, which is ignored");
      else if (text.empty())
        c.Warn(at, "empty: ignored");
      // Ignored entries are counted as well: two IncludeDir elements, one of them empty, give "2
      // list entry(ies)".
      ++entries;
    }
  }
  c.result.summary = "options file: " + std::to_string(entries) + " list entry(ies)";
}

// Guid sets clsid even when it fails, so the summary can print it; a missing clsid shows up there
// as the zero GUID.
void CheckApplication(Checker& c, XParamNode* root) {
  c.Unread(root, "", {L"clsid", L"name"});
  GUID clsid;
  std::wstring name;
  c.Guid(root, "", L"clsid", &clsid, true, "the zero CLSID is asked for and activation fails");
  c.Text(root, "", L"name", &name, false, "the application instance has the empty name");
  c.result.summary = "application document: class " + GuidText(clsid) + ", instance \"" + Utf8(name) + "\"";
}

// LangId and Description are errors because the locale is not catalogued without them. Style may
// be missing, and only a value that is not text is reported.
void CheckLanguage(Checker& c, XParamNode* root) {
  c.Unread(root, "", {L"LangId", L"Style", L"Description"}, {L"Candidate"});
  c.UShort(root, "", L"LangId", true, true, "the locale is not catalogued");
  std::wstring text;
  if (c.Text(root, "", L"Description", &text, true, "the locale is not catalogued") && text.empty())
    c.Error("Description", "empty: the locale is not catalogued");
  c.Text(root, "", L"Style", &text, false, nullptr);
  const std::vector<NodePtr> candidates = Items(root, L"Candidate");
  for (size_t i = 0; i < candidates.size(); ++i) {
    // An empty Candidate also ends up here, since ReadString fails on an element without a value.
    // The text that was read is not used.
    if (!oxcore::doc::ReadString(candidates[i].Get(), &text))
      c.Warn(Checker::Indexed("", L"Candidate", i + 1), "not text: adds an empty locale id");
  }
  c.result.summary = "language file: " + std::to_string(candidates.size()) + " candidate(s)";
}

// The string identifiers are compared as they are written, so "Ok" and "OK" count as two.
void CheckLocale(Checker& c, XParamNode* root) {
  c.Unread(root, "", {L"Inherited", L"Strings"});
  std::wstring text;
  c.Text(root, "", L"Inherited", &text, false, nullptr);
  NodePtr strings = oxcore::doc::FirstChild(root, L"Strings");
  size_t count = 0;
  if (!strings) {
    c.Warn("Strings", "missing: the file gives no string");
  } else {
    c.Unread(strings.Get(), "Strings", {}, {L"String"});
    std::set<std::wstring> ids;
    const std::vector<NodePtr> items = Items(strings.Get(), L"String");
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string at = Checker::Indexed("Strings", L"String", i + 1);
      std::wstring id;
      // A missing id stays empty and is entered like any other, so the second String without an id
      // is also reported as a repeat.
      c.Text(items[i].Get(), at, L"id", &id, false, "stored under the empty id");
      if (!ids.insert(id).second) c.Warn(at, "id \"" + Utf8(id) + "\" given before: only the first counts");
      // An element without a value is accepted, as an empty string is a legitimate entry. A number
      // or a bool is not text and gets the warning.
      if (items[i]->GetType() != xparam::kTypeString && items[i]->GetType() != xparam::kTypeEmpty)
        c.Warn(at, std::string("holds ") + TypeName(items[i]->GetType()) + ", not text: read as the empty text");
      ++count;
    }
  }
  c.result.summary = "locale file: " + std::to_string(count) + " string(s)";
}

// If selected is missing, text keeps its initial empty value and the summary reads: selected "".
void CheckSettings(Checker& c, XParamNode* root) {
  c.Unread(root, "", {L"selected"});
  std::wstring text;
  c.Text(root, "", L"selected", &text, false, "no locale is selected");
  c.result.summary = "language settings: selected \"" + Utf8(text) + "\"";
}

// One table serves both directions, name to kind and kind to name. A new kind also needs a case in
// CheckDocument and its name in the list that CheckKinds returns.
const std::pair<const char*, DocumentKind> kKinds[] = {
    {"registry", DocumentKind::kRegistry},       {"runtime", DocumentKind::kRuntime},
    {"options", DocumentKind::kOptions},         {"application", DocumentKind::kApplication},
    {"language", DocumentKind::kLanguage},       {"locale", DocumentKind::kLocale},
    {"settings", DocumentKind::kSettings},
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(towlower(ch));
  return text;
}

// The size is compared first because the subtraction would wrap round for a text shorter than the
// suffix. Case matters, so callers lower the text beforehand.
bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The match is exact: "Registry" gives kUnknown, which CheckFile treats as if no kind had been
// named.
DocumentKind KindFromName(const std::string& name) {
  for (const auto& kind : kKinds)
    if (name == kind.first) return kind.second;
  return DocumentKind::kUnknown;
}

// kUnknown is not in the table and falls through to "unknown". The pointers are to string
// literals, so the caller has nothing to free.
const char* KindName(DocumentKind kind) {
  for (const auto& entry : kKinds)
    if (entry.second == kind) return entry.first;
  return "unknown";
}

// Looks at the last path component alone and ignores case, as Windows file names do:
// C:\App\Default.OXREG becomes default.oxreg and gives kRegistry. A path without a separator is
// taken whole.
DocumentKind KindFromFileName(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  const std::wstring name = Lower(separator == std::wstring::npos ? path : path.substr(separator + 1));
  if (name == L"runtime.xml") return DocumentKind::kRuntime;
  if (name == L"oxoptions.xml") return DocumentKind::kOptions;
  if (name == L"application.xml") return DocumentKind::kApplication;
  if (name == L"settings.xml") return DocumentKind::kSettings;
  if (EndsWith(name, L".oxreg")) return DocumentKind::kRegistry;
  if (EndsWith(name, L".i18n")) return DocumentKind::kLanguage;
  if (EndsWith(name, L".locale")) return DocumentKind::kLocale;
  return DocumentKind::kUnknown;
}

// The fallback for a file whose name tells nothing. Only three kinds are known by their root,
// compared with case; the other four need a telling file name or a kind named by the user.
DocumentKind KindFromRootName(const std::wstring& name) {
  if (name == L"OxComRuntime") return DocumentKind::kRuntime;
  if (name == L"OxComRegistry") return DocumentKind::kRegistry;
  if (name == L"I18NSettings") return DocumentKind::kSettings;
  return DocumentKind::kUnknown;
}

// The Checker is made anew for each call, so nothing carries over from one file to the next.
CheckResult CheckDocument(DocumentKind kind, XParamNode* root) {
  Checker c;
  switch (kind) {
    case DocumentKind::kRegistry: CheckRegistry(c, root); break;
    case DocumentKind::kRuntime: CheckRuntime(c, root); break;
    case DocumentKind::kOptions: CheckOptions(c, root); break;
    case DocumentKind::kApplication: CheckApplication(c, root); break;
    case DocumentKind::kLanguage: CheckLanguage(c, root); break;
    case DocumentKind::kLocale: CheckLocale(c, root); break;
    case DocumentKind::kSettings: CheckSettings(c, root); break;
    // CheckFile returns before this when the kind stays unknown. For another caller the result is
    // one error and a summary that was not set.
    case DocumentKind::kUnknown: c.Error("", "not a kind of document the runtime reads"); break;
  }
  return c.result;
}

}  // namespace oxreg
