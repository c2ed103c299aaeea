// Handles this process has open, from the system's handle list (the
// platform's own process handle count is always 0 under Wine); 0 when the
// list cannot be had.
#ifndef OX_TESTS_SUPPORT_HANDLES_H
#define OX_TESTS_SUPPORT_HANDLES_H

namespace oxtest {

unsigned long OpenHandleCount();

}  // namespace oxtest

#endif  // OX_TESTS_SUPPORT_HANDLES_H
