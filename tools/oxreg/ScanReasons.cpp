/*
 * Turns the outcomes of a scan and of class confirmation into short phrases that callers put after
 * a file or class name. Each function switches on the outcome kind and adds the system's text for
 * the code stored with it. The phrases carry no final full stop, so they fit inside a longer line.
 */
#include "ScanReasons.h"

#include "Text.h"

namespace oxreg {

// The kind decides how the codes are read: outcome.error is a Win32 error after a failed load but
// an exception code after kException, and outcome.result is the HRESULT of a refusal.
std::string ConfirmReason(const oxcore::ConfirmOutcome& outcome) {
  switch (outcome.kind) {
    case oxcore::ConfirmOutcome::kServed: return "served";
    case oxcore::ConfirmOutcome::kLoadFailed: return "the library does not load: " + ErrorText(outcome.error);
    case oxcore::ConfirmOutcome::kNoEntryPoint: return "the library exports no DllGetClassObject";
    case oxcore::ConfirmOutcome::kRefused:
      return "class not served: DllGetClassObject answered " + ResultText(outcome.result);
    case oxcore::ConfirmOutcome::kException:
      return "structured exception " + ExceptionText(outcome.error) + " during confirmation";
  }
  return "unknown";
}

std::string SkipReason(const oxcore::ScanFileReport& report) {
  switch (report.outcome) {
    case oxcore::ScanFileReport::kExcludedFile: return "excluded by an ExcludeFile entry";
    case oxcore::ScanFileReport::kExcludedDir: return "excluded by an ExcludeDir entry";
    case oxcore::ScanFileReport::kNotDescribed:
      return "no type library that can be read: " + ResultText(report.result);
    case oxcore::ScanFileReport::kListed: break;
  }
  return "listed";
}

}  // namespace oxreg
