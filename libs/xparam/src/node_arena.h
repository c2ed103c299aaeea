// NodeArena: the memory of the nodes and short texts (names, string values)
// one parse builds, taken in blocks instead of one heap allocation each.
//
// Lifetime: the arena counts its live objects and frees its blocks when the
// last one dies, whatever thread releases it and in whatever order, so
// every rule of a tree holds unchanged (a node dropped from its document, a
// subtree kept after the document is released, text kept by a Holder or
// shared by a Clone). The price: one object still alive keeps its whole
// arena's memory until it dies. Nodes made by Clone, CreateNode and
// CreateXParam, texts set through the interface and texts longer than
// kMaxObject bytes come from the heap as before.
//
// Blocks grow from 2 KB to 64 KB. Up to 64 full-size blocks of dead arenas
// are kept for the next parse (4 MB at most): fresh memory costs a page fault
// per page on first touch, as the writer's ScratchText notes. A tree takes
// about 2.5 times its UTF-8 text on x86-64, so documents up to about 1.5 MB
// parse again without touching fresh memory (at 2 MB kept, a 1.2 MB document
// faulted some 46 pages a parse, a fifth of its time on a machine with
// slow faults).
//
// Only the parser that creates an arena allocates from it, on its own
// thread, and counts what it allocates in a plain integer; Seal adds that
// count once. Until then the counter carries a bias no document can reach,
// so objects that die during the parse (a name replaced, a failed tree) never
// free the arena early.
#ifndef XPARAM_SRC_NODE_ARENA_H
#define XPARAM_SRC_NODE_ARENA_H

#include <atomic>
#include <cstddef>

namespace xparam {

class NodeArena {
 public:
  // A new arena with one reference for its builder.
  static NodeArena* Create() { return new NodeArena(); }
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Room for one object of `size` bytes (at most kMaxObject), counted as a
  // live object from Seal on. Throws std::bad_alloc. Inline: a parse takes
  // an object or two per element, mostly from the current block.
  void* Allocate(size_t size) {
    size = RoundUp(size);
    if (size > static_cast<size_t>(limit_ - next_) || size > kMaxObject) return AllocateSlow(size);
    void* p = next_;
    next_ += size;
    ++allocated_;
    return p;
  }
  // Gives back the end of the newest object, from `size` bytes down to
  // `smaller` (no effect on an older object).
  void Shrink(void* object, size_t size, size_t smaller);
  // Adds the objects allocated so far to the live count; once, after the
  // last Allocate.
  void Seal();
  // Drops one reference: an object that died, or the builder's.
  void Release() { Release(1); }
  // Drops count references at once (objects that died together).
  void Release(std::ptrdiff_t count);

  static constexpr size_t kMaxObject = 512;
  // The alignment of every object: the types made here (nodes, texts) need
  // no more, checked where they are made. A node of 104 bytes then takes
  // 104, not the 112 of the heap's 16.
  static constexpr size_t kAlignment = 8;

 private:
  struct Block {
    Block* next;
    size_t bytes;
  };
  // Blocks grow from 2 KB to this size; full-size blocks of dead arenas are
  // kept (a few) for the next parse.
  static constexpr size_t kBlockBytes = size_t(64) << 10;
  NodeArena() = default;
  ~NodeArena();

  static size_t RoundUp(size_t n) { return (n + kAlignment - 1) & ~(kAlignment - 1); }
  // Allocate when the current block is full (or the object too big).
  void* AllocateSlow(size_t size);

  // A counter of the machine's width: 64-bit atomics cost a compare-exchange
  // loop on 32-bit targets. The bias still exceeds any count of objects
  // (each takes 16 bytes at least) and leaves room for them below the top.
  using Count = std::ptrdiff_t;
  static constexpr Count kBias = Count(1) << (sizeof(Count) >= 8 ? 60 : 29);
  // Live objects plus the builder's reference, plus kBias until Seal.
  std::atomic<Count> refs_{kBias};
  Count allocated_ = 0;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  size_t blockBytes_ = 2048;
};

}  // namespace xparam

#endif  // XPARAM_SRC_NODE_ARENA_H
