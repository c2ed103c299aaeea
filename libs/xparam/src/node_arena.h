// NodeArena: the memory of the nodes one parse builds, taken in blocks
// instead of one heap allocation per node.
//
// Lifetime: the arena counts its live nodes and frees its blocks when the
// last one dies, whatever thread releases it and in whatever order, so
// every rule of a tree holds unchanged (a node dropped from its document, a
// subtree kept after the document is released, Holders, Clone). The price:
// one node still alive keeps its whole arena's memory until it dies. Nodes
// made by Clone, CreateNode and CreateXParam come from the heap as before.
//
// Only the parser that creates an arena allocates from it, on its own
// thread; counting those allocations is deferred to Seal, which must come
// before any of its nodes can die.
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
  // live object from Seal on. Throws std::bad_alloc.
  void* Allocate(size_t size);
  // Adds the objects allocated so far to the live count.
  void Seal();
  // Drops one reference: an object that died, or the builder's.
  void Release();

  static constexpr size_t kMaxObject = 256;

 private:
  struct Block {
    Block* next;
  };
  NodeArena() = default;
  ~NodeArena();

  std::atomic<long> refs_{1};
  long unsealed_ = 0;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  size_t blockBytes_ = 2048;
};

}  // namespace xparam

#endif  // XPARAM_SRC_NODE_ARENA_H
