/*
 * Walks directories for *.dll files and hands each hit to ScanEntry, which filters it, has
 * DescribeTypeLib read it and appends the record to the caller's list. The callback gets its
 * settings through a ScanContext on the stack of ScanLibraries, so they hold for one call. A step
 * that drops a file reports the reason to the observer, if there is one, and returns true so that
 * the walk goes on.
 */
#include "registry/ScanLibraries.h"

#include <windows.h>

#include <cwchar>

#include "base/FindFiles.h"
#include "registry/DescribeTypeLib.h"

namespace oxcore {
namespace {

struct ScanContext {
  std::vector<TypeLibDesc>* list;
  bool confirm;
  const std::wstring* root;  // as the caller passed it
  const std::vector<std::wstring>* excludeDirs;
  const std::vector<std::wstring>* excludeFiles;
  ScanObserver* observer;
};

void Report(const ScanContext& scan, ScanFileReport& report, ScanFileReport::Outcome outcome) {
  if (!scan.observer) return;
  report.outcome = outcome;
  scan.observer->OnFile(report);
}

bool IsExcludedFile(const ScanContext& scan, const wchar_t* fileName) {
  for (const std::wstring& excluded : *scan.excludeFiles) {
    if (!excluded.empty() && _wcsicmp(excluded.c_str(), fileName) == 0) return true;
  }
  return false;
}

bool IsExcludedPath(const ScanContext& scan, const std::wstring& fullPath) {
  const size_t start = scan.root->size();
  // A path shorter than the root has no relative part to test, so it is not excluded.
  if (start > fullPath.size()) return false;
  for (const std::wstring& excluded : *scan.excludeDirs) {
    if (!excluded.empty() && fullPath.compare(start, excluded.size(), excluded) == 0) return true;
  }
  return false;
}

// The per-file step; it never stops the walk.
bool ScanEntry(const std::wstring& directory, const WIN32_FIND_DATAW& data, void* context) {
  const ScanContext& scan = *static_cast<ScanContext*>(context);
  if (scan.observer) scan.observer->OnEntry(directory, data);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  const std::wstring fullPath = directory + data.cFileName;
  ScanFileReport report;
  if (scan.observer) report.fullPath = fullPath;
  // The name test comes first, so a file that both lists match is reported as kExcludedFile.
  if (IsExcludedFile(scan, data.cFileName)) {
    Report(scan, report, ScanFileReport::kExcludedFile);
    return true;
  }
  if (IsExcludedPath(scan, fullPath)) {
    Report(scan, report, ScanFileReport::kExcludedDir);
    return true;
  }

  TypeLibDesc record;
  report.result = DescribeTypeLib(&record, fullPath, scan.confirm, scan.observer ? &report.rejected : nullptr);
  if (FAILED(report.result)) {
    Report(scan, report, ScanFileReport::kNotDescribed);
    return true;
  }
  const size_t rootLength = scan.root->size();
  record.path = rootLength <= fullPath.size() ? fullPath.substr(rootLength) : fullPath;
  scan.list->push_back(std::move(record));
  // Points into the vector, whose next push_back may move the records, so an observer must copy
  // what it wants to keep.
  report.record = &scan.list->back();
  Report(scan, report, ScanFileReport::kListed);
  return true;
}

}  // namespace

void ScanLibraries(std::vector<TypeLibDesc>* list, const std::wstring& root, bool recursive, bool confirm,
                   const std::vector<std::wstring>& includeDirs, const std::vector<std::wstring>& excludeDirs,
                   const std::vector<std::wstring>& excludeFiles, ScanObserver* observer) {
  if (!list) return;
  list->clear();
  const std::wstring normalized = NormalizeDirectory(root);
  ScanContext scan{list, confirm, &root, &excludeDirs, &excludeFiles, observer};
  FindFiles(&ScanEntry, L"*.dll", normalized, recursive, &scan);
  // A recursive walk has covered the included directories already.
  if (recursive) return;
  for (const std::wstring& included : includeDirs) {
    // Nothing here removes duplicates: a directory named twice is scanned twice.
    if (!included.empty()) FindFiles(&ScanEntry, L"*.dll", normalized + included, false, &scan);
  }
}

}  // namespace oxcore
