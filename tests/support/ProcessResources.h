// What this process holds, measured in ways that work under Wine 8, whose
// GetProcessHandleCount, GetGuiResources and PrivateUsage all answer 0.
#ifndef OX_TESTS_SUPPORT_PROCESSRESOURCES_H
#define OX_TESTS_SUPPORT_PROCESSRESOURCES_H

#include <cstddef>

namespace oxtest {

// Handles this process has open, found by probing handle values with
// GetHandleInformation. Handle values are multiples of four handed out
// lowest free first, so the probe stops after a long run of unused values.
unsigned long OpenHandleCount();

// Bytes of committed private memory (VirtualQuery, region by region).
// Without stacks: a thread's stack (an allocation holding a guard page) and,
// under Wine, its kernel-side stack are left out, since each thread commits
// megabytes there; what remains per thread is its TEB block (64 KB seen).
std::size_t CommittedPrivateBytes(bool withoutStacks = true);

// Whether CommittedPrivateBytes sees a block of `bytes` committed and
// touched now: a test that bounds growth by `bytes` asks this first, so that
// its bound can fail.
bool SeesCommittedBlockOf(std::size_t bytes);

// Top-level and message-only windows owned by threads of this process.
unsigned long OwnWindowCount();

}  // namespace oxtest

#endif  // OX_TESTS_SUPPORT_PROCESSRESOURCES_H
