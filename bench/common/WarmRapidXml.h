// RapidXML's pool memory kept from one parse to the next. xparam.dll's reader
// keeps the blocks of dead documents for the next parse: fresh memory costs a
// page fault per page on first touch, which on some machines under Wine is
// most of a parse. The baseline gets the same, so that the ratios the
// benchmarks print compare parsing, not page faults. Single-threaded; the
// memory is never returned (a benchmark's lifetime).
#ifndef OX_BENCH_WARMRAPIDXML_H
#define OX_BENCH_WARMRAPIDXML_H

#include <cstddef>
#include <map>
#include <new>
#include <unordered_map>

namespace oxbench {

class WarmRapidXmlMemory {
 public:
  // For xml_document::set_allocator, before the document's first parse.
  static void* Allocate(std::size_t size) {
    State& s = Get();
    auto spare = s.spare.lower_bound(size);
    if (spare != s.spare.end()) {
      void* block = spare->second;
      s.spare.erase(spare);
      return block;
    }
    void* block = ::operator new(size);
    s.sizes[block] = size;
    return block;
  }
  static void Free(void* block) {
    State& s = Get();
    s.spare.emplace(s.sizes[block], block);
  }

 private:
  struct State {
    std::unordered_map<void*, std::size_t> sizes;  // every block made, by address
    std::multimap<std::size_t, void*> spare;        // blocks free for the next parse
  };
  static State& Get() {
    static State state;
    return state;
  }
};

// A document whose pool takes its blocks from WarmRapidXmlMemory; clear()
// it after each parse, which gives the blocks back for the next.
template <class Document>
void UseWarmMemory(Document* document) {
  document->set_allocator(&WarmRapidXmlMemory::Allocate, &WarmRapidXmlMemory::Free);
}

}  // namespace oxbench

#endif  // OX_BENCH_WARMRAPIDXML_H
