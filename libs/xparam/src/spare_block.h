// SpareBlock: memory for a whole file's bytes, kept for the next read.
//
// Fresh memory costs a page fault per page on first touch (see
// node_arena.h); under Wine on some machines reading a 200 KB file into
// fresh memory took three times as long as into memory touched before. So
// the block of the last read goes back to one process-wide slot when it
// dies, and the next read takes it when it is large enough. Only blocks up
// to kMaxKept bytes are kept: the slot never holds more than that.
#ifndef XPARAM_SRC_SPARE_BLOCK_H
#define XPARAM_SRC_SPARE_BLOCK_H

#include <cstddef>

namespace xparam {

class SpareBlock {
 public:
  static constexpr size_t kMaxKept = size_t(4) << 20;

  SpareBlock() = default;
  ~SpareBlock();
  SpareBlock(const SpareBlock&) = delete;
  SpareBlock& operator=(const SpareBlock&) = delete;

  // Room for `size` bytes, their content undefined: the kept block when it
  // is large enough, else a new one. Throws std::bad_alloc.
  unsigned char* Reserve(size_t size);
  unsigned char* data() const;

 private:
  struct Header {
    size_t capacity;
  };
  static void Give(Header* block);
  static void Free(Header* block);

  Header* block_ = nullptr;
};

}  // namespace xparam

#endif  // XPARAM_SRC_SPARE_BLOCK_H
