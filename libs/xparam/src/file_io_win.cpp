/*
 * Reads whole files and replaces them whole through the Windows API. Reading takes the size first
 * and then fills the block in a single call. Replacing writes a new file beside the old one,
 * flushes and closes it, and only then moves it over the path, so a failure before the move leaves
 * the old file as it was. Threads share only the counter behind the temporary names.
 */
#include "file_io.h"

#include <windows.h>

#include <cwchar>

namespace xparam {
namespace {

bool WriteAll(HANDLE file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three calls.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!::WriteFile(file, p, chunk, &done, nullptr) || done == 0) return false;
    p += done;
    size -= done;
  }
  return true;
}

LONG g_temp_counter = 0;

}  // namespace

bool ReadWholeFile(const XChar* path, FileBytes* bytes) {
  // Other readers are let in, but the open fails while someone has the file open for writing, so
  // the size cannot change under the read.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  try {
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) <= kMaxFileSize) {
      bytes->size = static_cast<size_t>(size.QuadPart);
      bytes->block.Reserve(bytes->size);
      DWORD got = 0;
      // One call is enough, because kMaxFileSize fits a DWORD. A short read counts as a failure.
      ok = ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size), &got, nullptr) && got == bytes->size;
    }
  } catch (...) {
    ok = false;
  }
  CloseHandle(file);
  return ok;
}

bool ReplaceWholeFile(const XChar* path, const std::string& bytes) {
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A name left over by a process that died (process ids repeat) is skipped.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[64];
    // The atomic increment gives two threads saving the same path different names.
    swprintf(suffix, 64, L".%lu.%ld.xptmp", GetCurrentProcessId(), InterlockedIncrement(&g_temp_counter));
    temp = std::wstring(path) + suffix;
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes.data(), bytes.size()) && FlushFileBuffers(file);
  // Close before the move: the file was opened without sharing and could not be moved while the
  // handle is open. CloseHandle stands first so that it runs after a failed write too.
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace xparam
