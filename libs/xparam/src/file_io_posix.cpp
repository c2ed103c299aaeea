// Files for native builds (tools, fuzzing): paths are UTF-16 and are passed
// to the system as UTF-8.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "utf.h"

namespace xparam {
namespace {

// False for a null or empty path and for one that cannot be converted to UTF-8.
bool NativePath(const XChar* path, std::string* out) {
  return path && Utf16ToUtf8(path, XLength(path), out) && !out->empty();
}

std::atomic<unsigned long> g_temp_counter{0};

}  // namespace

bool ReadWholeFile(const XChar* path, FileBytes* bytes) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  try {
    struct stat st;
    // Asking the open descriptor, not the path, makes the checks apply to the very file that is
    // read. Directories and pipes are refused, since their size says nothing about what can be
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= kMaxFileSize) {
      bytes->size = static_cast<size_t>(st.st_size);
      bytes->block.Reserve(bytes->size);
      size_t got = 0;
      while (got < bytes->size) {
        ssize_t r = ::read(fd, bytes->data() + got, bytes->size - got);
        // A signal may interrupt a read before it got any data; that is no failure. A read may
        // also return less than asked, hence the loop.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      // A file that shrank since fstat ends early and fails here.
      ok = got == bytes->size;
    }
  } catch (...) {
    // Reserve may throw; catching it here lets the descriptor be closed below.
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool ReplaceWholeFile(const XChar* path, const std::string& bytes) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // Beside the target, so that the rename stays within one file system. For a.xml in process
    // 1234 the first name is a.xml.1234.1.xptmp.
    temp = native + "." + std::to_string(::getpid()) + "." + std::to_string(++g_temp_counter) + ".xptmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL refuses a name already in use, and the next number is tried; any other error would
    // only repeat.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  // The data must be on disk before the rename, or a crash could leave the name pointing at an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), native.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace xparam
