/*
 * Walks a directory tree with a growing list of paths instead of recursion. Each path in the list
 * ends with a separator, or is empty, so a file name can be appended directly. FindFiles
 * enumerates one directory at a time, passes its entries to the callback, and adds subdirectories
 * to the end of the list; a callback that returns false ends the walk at once.
 */
#include "base/FindFiles.h"

#include <cwchar>
#include <vector>

namespace oxcore {
namespace {

bool IsDotEntry(const WIN32_FIND_DATAW& data) {
  return std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0;
}

bool IsDirectory(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Closes the enumeration on every way out of a scope.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (Valid()) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Queues the subdirectories of directory, found through a "*.*" enumeration.
void QueueSubdirectories(const std::wstring& directory, std::vector<std::wstring>* pending) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW((directory + L"*.*").c_str(), &data));
  if (!find.Valid()) return;
  do {
    if (!IsDotEntry(data) && IsDirectory(data)) pending->push_back(directory + data.cFileName + L"\\");
  } while (FindNextFileW(find.Get(), &data));
}

}  // namespace

std::wstring NormalizeDirectory(const std::wstring& directory) {
  // Empty means the current directory; a backslash added here would turn it into the root of the
  // drive.
  if (directory.empty()) return directory;
  wchar_t last = directory.back();
  if (last == L'\\' || last == L'/') return directory;
  return directory + L"\\";
}

bool FindFiles(FindFilesCallback callback, const wchar_t* pattern, const std::wstring& directory, bool recursive,
               void* context) {
  if (!callback) return true;
  const std::wstring filter = (pattern && *pattern) ? pattern : L"*.*";
  const bool matchesAll = filter == L"*.*";

  std::vector<std::wstring> pending{NormalizeDirectory(directory)};
  // Index-based: directories queued during the walk are taken in turn.
  for (size_t next = 0; next < pending.size(); ++next) {
    // Copied because push_back below may reallocate pending, which would leave a reference
    // dangling.
    const std::wstring current = pending[next];
    {
      // This scope closes the handle before QueueSubdirectories enumerates the same directory
      // again.
      WIN32_FIND_DATAW data;
      FindHandle find(FindFirstFileW((current + filter).c_str(), &data));
      if (find.Valid()) {
        do {
          // In a do-while loop, continue goes to the FindNextFileW test, so the enumeration still
          // moves on.
          if (IsDotEntry(data)) continue;
          if (recursive && matchesAll && IsDirectory(data)) pending.push_back(current + data.cFileName + L"\\");
          if (!callback(current, data, context)) return false;
        } while (FindNextFileW(find.Get(), &data));
      }
    }
    // A pattern such as *.txt would miss a subdirectory named logs, so directories need their own
    // pass.
    if (recursive && !matchesAll) QueueSubdirectories(current, &pending);
  }
  return true;
}

}  // namespace oxcore
