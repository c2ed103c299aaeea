/*
 * Counts the handles the current process has open. It asks ntdll for the handle list of the whole
 * system, enlarging the buffer until the list fits, and then counts the entries tagged with this
 * process. A result of 0 means that the list could not be had.
 */
#include "Handles.h"

#include <windows.h>

#include <vector>

namespace oxtest {
namespace {

// The system handle list (information class 16): a count, then one entry per
// handle, tagged with the low 16 bits of its process id.
struct HandleEntry {
  USHORT processId;
  USHORT creatorBackTraceIndex;
  UCHAR objectType;
  UCHAR attributes;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};
struct HandleList {
  ULONG count;
  // Declared with one element but followed in the buffer by count entries in all.
  HandleEntry entries[1];
};
using QuerySystemInformationFn = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

unsigned long OpenHandleCount() {
  auto query = reinterpret_cast<QuerySystemInformationFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == static_cast<LONG>(0xC0000004)) {  // STATUS_INFO_LENGTH_MISMATCH
      // The buffer doubles from 64 KB and the search gives up once 64 MB is too small.
      if (buffer.size() >= (64u << 20)) return 0;
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) return 0;
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  const USHORT self = static_cast<USHORT>(GetCurrentProcessId());
  unsigned long count = 0;
  for (ULONG i = 0; i < list->count; ++i)
    if (list->entries[i].processId == self) ++count;
  return count;
}

}  // namespace oxtest
