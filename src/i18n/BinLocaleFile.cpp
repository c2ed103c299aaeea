// The Win32 file side of SBinLocaleDetails: one read to load, a write beside
// the target and a rename over it to store.
#include <windows.h>

#include <new>

#include "i18n/BinLocaleDetails.h"
#include "i18n/ReplaceFile.h"

namespace oxcore {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  // The handle is forgotten before CloseHandle runs, so the destructor cannot close it a second
  // time. An empty or already closed holder answers true.
  bool Close() {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != FALSE;
  }

 private:
  HANDLE h_;
};

// WriteFile takes a 32-bit length, so data goes out in chunks of at most 1 GiB: 2.5 GiB takes at
// least three calls. A short write continues behind the bytes taken; a write of zero bytes fails,
// as the loop would otherwise never end.
bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

}  // namespace

bool SBinLocaleDetails::Write(const std::wstring& path) const {
  static const std::uint8_t kEmptyFile[8] = {};
  // The block holds the whole file image, header included, so it is written as it stands. An empty
  // record has no block and is stored as count 0 and size 0.
  const std::uint8_t* image = block_ ? block_.get() : kEmptyFile;
  const std::size_t length = block_ ? 8u + static_cast<std::size_t>(size) : sizeof kEmptyFile;
  return WriteFileReplacing(path, [&](HANDLE file) { return WriteAll(file, image, length); });
}

bool SBinLocaleDetails::Read(const std::wstring& path) {
  Clear();
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  LARGE_INTEGER fileSize;
  // The bounds are a bare header of 8 bytes and a header plus the largest 32-bit size, 4294967303
  // bytes in all.
  if (!GetFileSizeEx(file.Get(), &fileSize) || fileSize.QuadPart < 8 || fileSize.QuadPart > 8 + 0xFFFFFFFFll)
    return false;
  const unsigned long long length = static_cast<unsigned long long>(fileSize.QuadPart);
  // Where size_t has 32 bits, the casts below would cut a larger length short.
  if (length > static_cast<unsigned long long>(static_cast<std::size_t>(-1))) return false;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
  if (!buffer) return false;
  std::size_t done = 0;
  while (done < length) {
    const std::size_t rest = static_cast<std::size_t>(length) - done;
    DWORD chunk = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
    DWORD got = 0;
    // Zero bytes means the file ended before the length measured above, for example because it was
    // shortened meanwhile.
    if (!ReadFile(file.Get(), buffer.get() + done, chunk, &got, nullptr) || got == 0) return false;
    done += got;
  }
  if (!file.Close()) return false;
  return Adopt(std::move(buffer), static_cast<std::size_t>(length));
}

}  // namespace oxcore
