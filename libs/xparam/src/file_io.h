// Whole-file reading and atomic replacement for the reader and the writer.
// The one place the library touches files: file_io_win.cpp on Windows,
// file_io_posix.cpp for native tools elsewhere.
#ifndef XPARAM_SRC_FILE_IO_H
#define XPARAM_SRC_FILE_IO_H

#include <memory>
#include <string>
#include <vector>

#include "spare_block.h"
#include "xstring.h"

namespace xparam {

// Files larger than this are not documents we read in one piece.
constexpr unsigned long long kMaxFileSize = 0x7FFFFFFF;

// A file's bytes, not zero-filled first, in memory kept from the previous
// read (spare_block.h): a document's bytes are touched once.
struct FileBytes {
  SpareBlock block;
  size_t size = 0;
  unsigned char* data() const { return block.data(); }
};

// The whole file; false when it cannot be opened or read, is empty or is
// larger than kMaxFileSize.
bool ReadWholeFile(const XChar* path, FileBytes* bytes);

// Writes the bytes to a new file beside `path`, then moves it over `path`; on
// any failure the old file is untouched and the new one removed.
bool ReplaceWholeFile(const XChar* path, const std::string& bytes);

}  // namespace xparam

#endif  // XPARAM_SRC_FILE_IO_H
