// oxreg scan DIR: the scan start-up would run, with the directory's options
// file, writing "default.oxreg", and what became of every library.
#include <windows.h>
#include <shlwapi.h>

#include "Commands.h"
#include "Console.h"
#include "ScanReasons.h"
#include "StartupView.h"
#include "Text.h"
#include "core/RuntimeOptionsFile.h"
#include "registry/MakeDefaultRegFile.h"

namespace oxreg {
namespace {

// Turns the scan's callbacks into output while it runs: progress goes to the error console,
// results to standard output, so redirected results stay free of progress text. RunScan reads the
// three public counters once the scan has returned.
class PrintingObserver final : public oxcore::ScanObserver {
 public:
  explicit PrintingObserver(const std::wstring& root) : root_(root) {}

  // The directory and the file name are joined as they are, so the directory has to arrive with
  // its trailing separator.
  void OnEntry(const std::wstring& directory, const WIN32_FIND_DATAW& data) override {
    ++entries_;
    Err().Progress("scanning (" + std::to_string(entries_) + "): " + Utf8(Relative(directory + data.cFileName)));
  }

  void OnFile(const oxcore::ScanFileReport& report) override {
    // Removes the progress text first, so that the result line does not run into it.
    Err().ClearProgress();
    const std::string name = Utf8(Relative(report.fullPath));
    // The record is dereferenced below, so a report without one never gets past this branch.
    if (report.outcome != oxcore::ScanFileReport::kListed || !report.record) {
      ++skipped_;
      Out().Line("skipped " + name + ": " + SkipReason(report));
      return;
    }
    const oxcore::TypeLibDesc& record = *report.record;
    ++listed_;
    // Only the classes in the record are counted; those in report.rejected are printed below but
    // stay out of the total.
    classes_ += record.coclasses.size();
    Out().Line("listed  " + name + ": type library " + Utf8(record.name) + " " + GuidText(record.guid) + " " +
               std::to_string(record.majorver) + "." + std::to_string(record.minorver) + ", " +
               std::to_string(record.coclasses.size()) + " class(es), " + std::to_string(record.dispatches.size()) +
               " dispatch interface(s)");
    for (const oxcore::TypeDesc& coclass : record.coclasses)
      Out().Line("          class " + Utf8(coclass.name) + " " + GuidText(coclass.guid));
    for (const oxcore::RejectedClass& rejected : report.rejected)
      Out().Line("          left out: class " + Utf8(rejected.coclass.name) + " " + GuidText(rejected.coclass.guid) +
                 ": " + ConfirmReason(rejected.outcome));
  }

  size_t listed_ = 0;
  size_t skipped_ = 0;
  size_t classes_ = 0;

 private:
  // Shortens paths under the root: with root C:\app\, "C:\app\sub\x.dll" becomes "sub\x.dll". The
  // comparison is case-sensitive, and a path that does not start with the root is returned whole.
  std::wstring Relative(const std::wstring& path) const {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
  }

  std::wstring root_;
  size_t entries_ = 0;
};

}  // namespace

int RunScan(const ScanArgs& args) {
  const std::wstring root = FullDirectory(args.directory);
  const DWORD attributes = GetFileAttributesW(root.c_str());
  // Checked before the options are read or the scan starts, so a mistyped directory is a usage
  // error and not an empty scan.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Err().Line("oxreg scan: " + Utf8(root) + " is not a directory");
    return kExitUsage;
  }
  oxcore::RuntimeOptions options;
  const bool haveOptions = oxcore::ReadRuntimeOptions(root + L"oxoptions.xml", &options);
  // The argument can only switch confirmation on; leaving it out does not undo a setting from the
  // options file.
  if (args.confirm) options.ConfirmCoClass = true;
  Out().Line("scanning " + Utf8(root) + (haveOptions ? " with its oxoptions.xml" : " with default options") +
             (options.ScanDirRecursive ? ", recursive" : "") + (options.ConfirmCoClass ? ", confirming classes" : ""));

  PrintingObserver observer(root);
  // The observer is called during this call and prints as it goes, so its lines come between the
  // "scanning" line and the closing one.
  HRESULT hr = oxcore::MakeDefaultRegFile(root, options, &observer);
  Err().ClearProgress();
  const std::wstring target = root + L"default.oxreg";
  // Returns before the totals, so the "wrote" line appears only when the call succeeded.
  if (FAILED(hr)) {
    Out().Line("failed to write " + Utf8(target) + ": " + ResultText(hr));
    return kExitFinding;
  }
  Out().Line("wrote " + Utf8(target) + ": " + std::to_string(observer.listed_) + " library(ies), " +
             std::to_string(observer.classes_) + " class(es); " + std::to_string(observer.skipped_) +
             " file(s) skipped");
  // Without RebuildRuntime a usable runtime.xml takes precedence over the file just written, so
  // the new scan would seem to have no effect.
  if (PathFileExistsW((root + L"runtime.xml").c_str()) && !options.RebuildRuntime)
    Out().Line("note: runtime.xml exists and start-up reads it first; delete it for this scan to take effect");
  return kExitOk;
}

}  // namespace oxreg
