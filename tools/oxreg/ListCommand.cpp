// oxreg list DIR: the registry a core started in DIR would use, as tables,
// as the runtime document (--xml) or as JSON (--json).
#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "StartupView.h"
#include "Text.h"
#include "registry/RegistryDocuments.h"

namespace oxreg {
namespace {

using Row = std::vector<std::string>;

// Counts UTF-16 units, not UTF-8 bytes, so that accented names line up: "é" takes two bytes but
// one column here. A character outside the basic plane still counts as two.
size_t Width(const std::string& utf8) { return Wide(utf8).size(); }

// Measures the header and all rows first, then prints through one lambda, so the header and the
// rows share the same column widths. A row must have no more cells than the header, because the
// padding looks up widths by the row's own index.
void PrintTable(const std::string& title, const Row& header, const std::vector<Row>& rows) {
  Out().Line(title + " (" + std::to_string(rows.size()) + "):");
  // An empty table is its title with "(0)" and no header line.
  if (rows.empty()) return;
  std::vector<size_t> widths(header.size(), 0);
  for (size_t i = 0; i < header.size(); ++i) widths[i] = Width(header[i]);
  for (const Row& row : rows)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  auto print = [&](const Row& row) {
    std::string line = " ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      // The last cell gets no padding, so lines carry no trailing blanks. The subtraction cannot
      // wrap, since widths[i] is the maximum over the header and every row: in a column 5 wide,
      // "ab" gets 3 blanks, and the next cell adds its own separator.
      if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]), ' ');
    }
    Out().Line(line);
  };
  print(header);
  for (const Row& row : rows) print(row);
}

// "FxLib (fx_thing.dll)"; "(no library entry)" when the LIBID has none.
std::string LibraryName(const StartupView& view, const GUID& libid) {
  // A class or dispatch interface can name a LIBID that the registry does not list; the table then
  // says so in place of the library.
  auto it = view.runtime.libraries.find(libid);
  if (it == view.runtime.libraries.end()) return "(no library entry)";
  return Utf8(it->second.name) + " (" + Utf8(it->second.path) + ")";
}

// A directory of that name does not count as the file, and neither does a path whose attributes
// cannot be read.
bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Builds the whole document in memory and prints it once. With no usable source it still prints
// the document, with "source" null and "classes" empty, and signals the finding through the exit
// code alone, so a script can parse the output in both cases.
int PrintJson(const StartupView& view) {
  nlohmann::json out;
  out["directory"] = Utf8(view.directory);
  out["source"] = view.source == StartupView::kNone ? nlohmann::json(nullptr) : nlohmann::json(Utf8(view.sourcePath));
  // Set to an array before the loop so that an empty registry gives [] rather than leaving the key
  // out; the two lists below do the same.
  out["classes"] = nlohmann::json::array();
  for (const auto& pair : view.runtime.coclasses) {
    const oxcore::ComEntry& entry = pair.second;
    // "typelib" and "path" start as null and stay null when the LIBID has no library entry, so
    // each class object has the same keys whether its library is known or not.
    nlohmann::json item = {{"clsid", GuidText(entry.guid)}, {"name", Utf8(entry.name)}, {"libid", GuidText(entry.libid)},
                           {"typelib", nullptr}, {"path", nullptr}};
    auto library = view.runtime.libraries.find(entry.libid);
    if (library != view.runtime.libraries.end()) {
      item["typelib"] = Utf8(library->second.name);
      item["path"] = Utf8(library->second.path);
    }
    out["classes"].push_back(item);
  }
  out["typelibs"] = nlohmann::json::array();
  for (const auto& pair : view.runtime.libraries) {
    const oxcore::LibInfo& library = pair.second;
    const std::wstring file = view.LibraryFile(library);
    out["typelibs"].push_back({{"libid", GuidText(library.libid)},
                               {"name", Utf8(library.name)},
                               {"path", Utf8(library.path)},
                               {"file", Utf8(file)},
                               {"exists", FileExists(file)}});
  }
  out["dispatches"] = nlohmann::json::array();
  for (const auto& pair : view.runtime.dispatches) {
    const oxcore::ComEntry& entry = pair.second;
    out["dispatches"].push_back(
        {{"iid", GuidText(entry.guid)}, {"name", Utf8(entry.name)}, {"libid", GuidText(entry.libid)}});
  }
  Out().Line(out.dump(2));
  return view.source == StartupView::kNone ? kExitFinding : kExitOk;
}

// The runtime's own writer makes the text, through a scratch file.
int PrintXml(const StartupView& view) {
  wchar_t tempDir[MAX_PATH + 1];
  wchar_t tempFile[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW picks a unique name and also creates the empty file, so
  // from here on the file exists and has to be deleted on every path.
  if (!GetTempPathW(MAX_PATH + 1, tempDir) || !GetTempFileNameW(tempDir, L"oxr", 0, tempFile)) {
    Err().Line("oxreg list: no temporary file: " + ErrorText(GetLastError()));
    return kExitFinding;
  }
  bool written = oxcore::WriteRuntimeFile(tempFile, view.runtime);
  std::string text;
  if (written) {
    HANDLE file = CreateFileW(tempFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char buffer[8192];
      DWORD read = 0;
      while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
      // Closed before the delete below: the handle was opened without delete sharing, so
      // DeleteFileW would fail while it is open.
      CloseHandle(file);
    }
  }
  DeleteFileW(tempFile);
  // Tested only after the delete, so that a failed write leaves no scratch file behind either.
  if (!written) {
    Err().Line("oxreg list: the runtime document could not be written");
    return kExitFinding;
  }
  Out().Write(text);
  // Adds a final line break only where the document lacks one; empty text stays empty.
  if (!text.empty() && text.back() != '\n') Out().Write("\n");
  return view.source == StartupView::kNone ? kExitFinding : kExitOk;
}

}  // namespace

// JSON wins when both format flags are set. All three forms return kExitFinding when the view has
// no source, and the tables then stop after the explanation.
int RunList(const ListArgs& args) {
  std::unique_ptr<StartupView> view = LoadStartupView(args.directory);
  if (args.json) return PrintJson(*view);
  if (args.xml) return PrintXml(*view);

  Out().Line("registry of " + Utf8(view->directory) + ": " + view->SourceName());
  if (view->source == StartupView::kNone) {
    Out().Line(view->runtimePresent || view->defaultPresent
                   ? "no document gives a class; start-up would scan the directory (oxreg scan shows what it finds)"
                   : "neither runtime.xml nor default.oxreg exists; start-up would scan the directory (oxreg scan)");
    return kExitFinding;
  }
  // runtime.xml is present but was passed over, and the line tells why. RebuildRuntime is tested
  // first, so it is the reason given whenever it is set, whatever the document holds.
  if (view->source == StartupView::kMergedDefault && view->runtimePresent)
    Out().Line(view->options.RebuildRuntime ? "runtime.xml is ignored: RebuildRuntime is set"
                                            : "runtime.xml holds no class and is not used");

  std::vector<Row> classes;
  for (const auto& pair : view->runtime.coclasses)
    classes.push_back({GuidText(pair.second.guid), Utf8(pair.second.name), LibraryName(*view, pair.second.libid)});
  PrintTable("classes", {"CLSID", "name", "type library"}, classes);

  std::vector<Row> libraries;
  for (const auto& pair : view->runtime.libraries) {
    // The table shows the path as registered, but "present" or "missing" is judged on the resolved
    // one.
    const std::wstring file = view->LibraryFile(pair.second);
    libraries.push_back({GuidText(pair.second.libid), Utf8(pair.second.name), Utf8(pair.second.path),
                         FileExists(file) ? "present" : "missing"});
  }
  PrintTable("type libraries", {"LIBID", "name", "library", "file"}, libraries);

  std::vector<Row> dispatches;
  for (const auto& pair : view->runtime.dispatches)
    dispatches.push_back({GuidText(pair.second.guid), Utf8(pair.second.name), LibraryName(*view, pair.second.libid)});
  PrintTable("dispatch interfaces", {"IID", "name", "type library"}, dispatches);
  return kExitOk;
}

}  // namespace oxreg
