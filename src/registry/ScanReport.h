// What a scan did with each file it looked at, for tools that explain why a
// library or a class is missing from "default.oxreg". The scan itself never
// needs an observer; one passed in only watches.
#ifndef OXCORE_REGISTRY_SCANREPORT_H
#define OXCORE_REGISTRY_SCANREPORT_H

#include <windows.h>
#include <unknwn.h>  // GUID_NULL, used by the records

#include <string>
#include <vector>

#include "registry/ConfirmClass.h"
#include "registry/TypeLibDesc.h"

namespace oxcore {

// A coclass of a type library that confirmation left out.
struct RejectedClass {
  TypeDesc coclass;
  ConfirmOutcome outcome;
};

struct ScanFileReport {
  enum Outcome {
    kListed,        // described; record holds the entry as written
    kExcludedFile,  // its name matched an ExcludeFile entry
    kExcludedDir,   // its relative path began with an ExcludeDir entry
    kNotDescribed,  // no type library that could be described; result says why
  };
  std::wstring fullPath;
  Outcome outcome = kListed;
  HRESULT result = S_OK;
  const TypeLibDesc* record = nullptr;  // kListed only; valid during the call
  std::vector<RejectedClass> rejected;  // kListed with confirmation only
};

class ScanObserver {
 public:
  // Before a file matching the pattern is looked at (directories included).
  virtual void OnEntry(const std::wstring& directory, const WIN32_FIND_DATAW& data) = 0;
  // After a file was listed or passed over.
  virtual void OnFile(const ScanFileReport& report) = 0;

 protected:
  ~ScanObserver() = default;
};

}  // namespace oxcore

#endif  // OXCORE_REGISTRY_SCANREPORT_H
