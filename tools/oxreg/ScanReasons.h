// Sentences for what a scan did with a file or a class.
#ifndef OXREG_SCANREASONS_H
#define OXREG_SCANREASONS_H

#include <string>

#include "registry/ScanReport.h"

namespace oxreg {

// Why confirmation left a class out.
std::string ConfirmReason(const oxcore::ConfirmOutcome& outcome);
// Why a file was passed over (not for kListed).
std::string SkipReason(const oxcore::ScanFileReport& report);

}  // namespace oxreg

#endif  // OXREG_SCANREASONS_H
