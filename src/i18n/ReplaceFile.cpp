/*
 * Lets the caller's writer fill a scratch file beside the target, then moves it over the target if
 * the writer, the close and the move all succeed.
 */
#include "i18n/ReplaceFile.h"

#include <string>

namespace oxcore {

bool WriteFileReplacing(const std::wstring& path, const std::function<bool(HANDLE)>& write) {
  if (path.empty()) return false;
  static volatile LONG counter = 0;
  // Unique per process and call, so concurrent writers never share a scratch file.
  const std::wstring scratch = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                               std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
  HANDLE file = CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = write(file);
  // Closing comes before the move because the handle was opened without sharing and would block
  // the rename.
  if (!CloseHandle(file)) ok = false;
  if (ok) ok = MoveFileExW(scratch.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!ok) DeleteFileW(scratch.c_str());
  return ok;
}

}  // namespace oxcore
