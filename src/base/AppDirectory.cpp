/*
 * Cuts the file name off the host executable's path and keeps the result in a string that every
 * access reaches under g_mutex.
 */
#include "base/AppDirectory.h"

#include <windows.h>

#include <mutex>

#include "comkit/Guard.h"

namespace oxcore {
namespace {

std::mutex g_mutex;
std::wstring* g_cache = nullptr;  // heap-held: the cache lives from module load to unload

std::wstring ComputeAppDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was truncated, so it is refused.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring dir(path, n);
  size_t cut = dir.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return std::wstring();
  // For C:\app\x.exe cut is 6, so seven characters stay, the separator included.
  dir.resize(cut + 1);
  return dir;
}

}  // namespace

std::wstring GetAppDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return comkit::GuardedOr(std::wstring(), [&] {
    if (!g_cache) g_cache = new std::wstring();
    if (g_cache->empty()) *g_cache = ComputeAppDirectory();
    return *g_cache;
  });
}

void ResetAppDirectoryCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_cache;
  g_cache = nullptr;
}

}  // namespace oxcore
