// Memory of a process that parses many varied documents: private bytes,
// working set and the live/free bytes of every heap of the process, sampled
// while xparam.dll parses, walks and releases documents in a loop; and, as a
// baseline in the same run, the same loop of allocations without xparam.dll
// (the C runtime's heap, then the process heap directly). A growth that the
// baselines share is the heap's, not a leak of ours.
//
//   xparam_memory [parse|mutate|grow|crt|process] [CYCLES] [SAMPLE_EVERY] [reuse] [write] [file] [object]
//
// parse:   generated documents of varied shape and size, parsed and released
// mutate:  the same documents with random byte mutations (most are refused)
// grow:    documents whose texts grow to 50 times their size over the first
//          half of the run, then small again: memory after a peak
// crt:     new/delete of the blocks one parse allocates (sizes drawn alike)
// process: HeapAlloc/HeapFree of those blocks on the process heap
// reuse:   one reader for every parse (else a reader per document)
// write:   each accepted document is also written to text and read back
// file:    documents go through a file: LoadFile, and WriteFile with write
// object:  documents go through OxCore's XParam object (FromXmlMemory, and
//          ToXmlString + FromXmlString with write) instead of xparam.dll
//
// With "object write" the process grows by tens of MB (busy heap blocks)
// and levels off: oleaut32 keeps freed BSTRs in its cache, sorted by size,
// for reuse. Run with the environment variable OANOCACHE=1 to switch the
// cache off; memory then stays flat, as it does in every other mode.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <oleauto.h>
#include <xparam/xparam.h>

#include "OxCoreLib.h"

namespace {

// xorshift64*: the same documents every run.
struct Random {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::size_t scale = 1;  // texts grow with it (mode grow)
  std::uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }
  // Mostly small, now and then large: the spread of real documents.
  std::size_t Length() {
    std::size_t r = Below(100);
    if (r < 80) return Below(16 * scale);
    if (r < 99) return Below(200 * scale);
    return Below(5000 * scale);
  }
};

const char* const kTypes[] = {"int", "long", "ulonglong", "double", "bool", "string", "blob", "escaped", "float"};

void AppendText(Random& rnd, std::size_t n, std::string* out) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFXYZ0123456789.-_";
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t k = rnd.Below(sizeof kChars + 3);
    if (k < sizeof kChars - 1) out->push_back(kChars[k]);
    else if (k == sizeof kChars - 1) out->append("&amp;");
    else if (k == sizeof kChars) out->append("\xC3\xA9");  // U+00E9
    else out->append("\xF0\x9F\x98\x80");                   // U+1F600
  }
}

void AppendElement(Random& rnd, int depth, std::string* out) {
  std::string name = "e";
  name += std::to_string(rnd.Below(depth == 0 ? 1 : 50));
  out->append("<").append(name);
  std::size_t attrs = rnd.Below(3);
  for (std::size_t a = 0; a < attrs; ++a) {
    out->append(" a").append(std::to_string(a)).append("=\"");
    AppendText(rnd, rnd.Length(), out);
    out->append("\"");
  }
  std::size_t children = depth < 4 ? rnd.Below(depth == 0 ? 20 : 4) : 0;
  if (children == 0) {
    std::size_t kind = rnd.Below(12);
    if (kind < 4) {
      out->append("/>");
      return;
    }
    if (kind < 8) {
      out->append(">");
      AppendText(rnd, rnd.Length(), out);
    } else {
      const char* type = kTypes[rnd.Below(sizeof kTypes / sizeof kTypes[0])];
      out->append(" xp.type=\"").append(type).append("\">");
      if (!std::strcmp(type, "blob")) {
        std::size_t groups = rnd.Length() / 4;
        for (std::size_t g = 0; g < groups; ++g) out->append("QUJD");
      } else if (!std::strcmp(type, "bool")) {
        out->append(rnd.Below(2) ? "true" : "false");
      } else if (!std::strcmp(type, "string") || !std::strcmp(type, "escaped")) {
        AppendText(rnd, rnd.Length(), out);
      } else {
        out->append(std::to_string(rnd.Below(100000)));
      }
    }
  } else {
    out->append(">");
    for (std::size_t c = 0; c < children; ++c) AppendElement(rnd, depth + 1, out);
  }
  out->append("</").append(name).append(">");
}

std::string Document(Random& rnd) {
  std::string doc = rnd.Below(4) ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" : "\xEF\xBB\xBF";
  AppendElement(rnd, 0, &doc);
  return doc;
}

void Mutate(Random& rnd, std::string* doc) {
  std::size_t edits = 1 + rnd.Below(8);
  for (std::size_t e = 0; e < edits && !doc->empty(); ++e) {
    std::size_t at = rnd.Below(doc->size());
    switch (rnd.Below(5)) {
      case 0: (*doc)[at] = static_cast<char>(rnd.Next()); break;
      case 1: doc->erase(at, 1 + rnd.Below(16)); break;
      case 2: doc->insert(at, 1, "<>&\"/= x"[rnd.Below(8)]); break;
      case 3: {  // duplicate a piece elsewhere
        std::size_t len = std::min<std::size_t>(1 + rnd.Below(64), doc->size() - at);
        std::string piece = doc->substr(at, len);
        doc->insert(rnd.Below(doc->size()), piece);
        break;
      }
      default: (*doc)[at] ^= static_cast<char>(1u << rnd.Below(8)); break;
    }
  }
}

// Nodes visited; asks each node for its name and text so that holders and
// converted values are made and released too.
std::size_t Walk(xparam::XParamNode* node) {
  std::size_t n = 1;
  const wchar_t* text;
  int length;
  xparam::Holder h;
  node->GetName(&text, &length, &h);
  xparam::Holder v;
  node->GetString(&text, &length, &v);
  xparam::NodePtr child;
  node->GetFirstChild(child.Receive());
  while (child) {
    n += Walk(child.Get());
    xparam::NodePtr next;
    child->GetNextSibling(next.Receive());
    child = next;
  }
  return n;
}

struct HeapBytes {
  std::size_t heaps = 0, busy = 0, free = 0, committed = 0;
};

// Live and free bytes of every heap of the process (HeapWalk, each heap locked).
HeapBytes WalkHeaps() {
  HeapBytes b;
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  b.heaps = count;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e;
    e.lpData = nullptr;
    while (HeapWalk(heaps[i], &e)) {
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) b.busy += e.cbData;
      else if (e.wFlags & PROCESS_HEAP_REGION) b.committed += e.Region.dwCommittedSize;
      else if (!(e.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE)) b.free += e.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return b;
}

// Committed private memory, region by region: what "private bytes" counts
// (Wine leaves PROCESS_MEMORY_COUNTERS_EX::PrivateUsage at 0).
std::size_t CommittedPrivate() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION m;
  const char* at = nullptr;
  while (VirtualQuery(at, &m, sizeof m) == sizeof m) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    const char* next = static_cast<const char*>(m.BaseAddress) + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

// CPU time of the process (user and kernel), in milliseconds: unlike the
// clock, not inflated by other processes sharing the cores.
double CpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& f) {
    return static_cast<double>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

void Sample(std::size_t cycle, double ms, unsigned long long docBytes) {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
  HeapBytes h = WalkHeaps();
  std::printf("%8zu cycles  private %7zu KB (pagefile %zu KB)  working set %7zu KB  heaps %zu: busy %6zu KB free %6zu KB"
              "  cpu %.1f ms/1000  docs %llu MB\n",
              cycle, CommittedPrivate() >> 10, static_cast<std::size_t>(pmc.PagefileUsage) >> 10,
              static_cast<std::size_t>(pmc.WorkingSetSize) >> 10, h.heaps, h.busy >> 10, h.free >> 10, ms,
              docBytes >> 20);
  std::fflush(stdout);
}

// The blocks a parse of doc allocates, roughly: one per element name, per
// text piece and per node, sized alike; freed together at the end.
template <class Alloc, class Free>
void AllocationsLike(const std::string& doc, Alloc alloc, Free release) {
  std::vector<void*> blocks;
  std::size_t piece = 0;
  for (char c : doc) {
    if (c == '<' || c == '>') {
      blocks.push_back(alloc(96));                  // a node
      if (piece) blocks.push_back(alloc(piece * 2 + 32));  // its text as UTF-16
      piece = 0;
    } else {
      ++piece;
    }
  }
  blocks.push_back(alloc(doc.size() * 2 + 16));  // the decoded document
  for (void* b : blocks) release(b);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "parse";
  std::size_t cycles = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
  std::size_t every = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20000;
  bool reuse = false, write = false, file = false, object = false;
  for (int a = 4; a < argc; ++a) {
    reuse = reuse || !std::strcmp(argv[a], "reuse");
    write = write || !std::strcmp(argv[a], "write");
    file = file || !std::strcmp(argv[a], "file");
    object = object || !std::strcmp(argv[a], "object");
  }
  IOxCore* ox = nullptr;
  if (object) {
    HMODULE core = LoadLibraryW(L"OxCore.dll");
    auto getCore = core ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
                              reinterpret_cast<void*>(GetProcAddress(core, "GetOxCore")))
                        : nullptr;
    if (!getCore || FAILED(getCore(&ox)) || FAILED(ox->Init(nullptr))) {
      std::printf("OxCore.dll must lie beside the program\n");
      return 1;
    }
  }
  IXParam* shared_object = nullptr;
  if (object && reuse) ox->OxCreateXParam(&shared_object);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring inPath = std::wstring(temp) + L"xparam_memory_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
  const std::wstring outPath = inPath + L".out";
  if (mode != "parse" && mode != "mutate" && mode != "grow" && mode != "crt" && mode != "process") {
    std::printf("usage: xparam_memory [parse|mutate|grow|crt|process] [CYCLES] [SAMPLE_EVERY] [reuse] [write]\n");
    return 2;
  }
  xparam::ModuleInterface* module = nullptr;
  HMODULE dll = LoadLibraryW(L"xparam.dll");
  auto getModule = dll ? reinterpret_cast<xparam::GetCppModuleInterfaceFn>(
                             reinterpret_cast<void*>(GetProcAddress(dll, "GetCppModuleInterface")))
                       : nullptr;
  if (!getModule || !getModule(&module) || !module) {
    std::printf("xparam.dll must lie beside the program\n");
    return 1;
  }

  std::printf("mode %s, %zu cycles, %s%s%s, %zu-bit\n", mode.c_str(), cycles,
              reuse ? "one reader" : "a reader per document", write ? ", written and read back" : "",
              file ? ", through files" : "", sizeof(void*) * 8);
  if (object) std::printf("through the XParam object\n");
  xparam::DocReader* shared = reuse ? module->CreateDocReader() : nullptr;
  xparam::DocWriter* writer = module->CreateDocWriter();
  Random rnd;
  std::size_t accepted = 0, nodes = 0;
  unsigned long long docBytes = 0;
  double start = CpuMs();
  Sample(0, 0, 0);
  for (std::size_t i = 1; i <= cycles; ++i) {
    if (mode == "grow") rnd.scale = i <= cycles / 2 ? 1 + 100 * i / (cycles + 1) : 1;
    std::string doc = Document(rnd);
    if (mode == "mutate") Mutate(rnd, &doc);
    docBytes += doc.size();
    if (object && mode != "crt" && mode != "process") {
      IXParam* x = shared_object;
      if (!x) ox->OxCreateXParam(&x);
      if (x && SUCCEEDED(x->FromXmlMemory(reinterpret_cast<unsigned char*>(&doc[0]), static_cast<unsigned long>(doc.size())))) {
        ++accepted;
        if (write) {
          BSTR indent = SysAllocString(L"\t"), crlf = SysAllocString(L"\r\n"), xml = nullptr;
          if (SUCCEEDED(x->ToXmlString(indent, crlf, &xml))) x->FromXmlString(xml);
          SysFreeString(xml);
          SysFreeString(indent);
          SysFreeString(crlf);
        }
      }
      if (x && x != shared_object) x->Release();
    } else if (mode == "parse" || mode == "mutate" || mode == "grow") {
      xparam::DocReader* reader = shared ? shared : module->CreateDocReader();
      bool parsed;
      if (file) {
        HANDLE h = CreateFileW(inPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        if (h != INVALID_HANDLE_VALUE) {
          WriteFile(h, doc.data(), static_cast<DWORD>(doc.size()), &done, nullptr);
          CloseHandle(h);
        }
        parsed = reader->LoadFile(inPath.c_str());
      } else {
        parsed = reader->ParseMemory(doc.data(), static_cast<unsigned>(doc.size()));
      }
      if (parsed) {
        ++accepted;
        xparam::NodePtr root;
        if (reader->GetDocument(root.Receive())) nodes += Walk(root.Get());
        if (write && root && file) writer->WriteFile(root.Get(), outPath.c_str(), L"\t", L"\r\n", L"utf-8");
        if (write && root) {
          xparam::Holder text;
          int length = 0;
          const wchar_t* xml = writer->WriteString(root.Get(), &length, L"\t", L"\r\n", &text);
          if (xml && reader->ParseString(xml, length)) {
            xparam::NodePtr again;
            if (reader->GetDocument(again.Receive())) nodes += Walk(again.Get());
          }
        }
      }
      if (!shared) reader->Destroy();
    } else if (mode == "crt") {
      AllocationsLike(doc, [](std::size_t n) { return static_cast<void*>(new char[n]); },
                      [](void* p) { delete[] static_cast<char*>(p); });
    } else {
      HANDLE heap = GetProcessHeap();
      AllocationsLike(doc, [heap](std::size_t n) { return HeapAlloc(heap, 0, n); },
                      [heap](void* p) { HeapFree(heap, 0, p); });
    }
    if (i % every == 0) {
      double cpu = CpuMs();
      Sample(i, (cpu - start) * 1000.0 / every, docBytes);
      start = CpuMs();
    }
  }
  if (shared) shared->Destroy();
  if (shared_object) shared_object->Release();
  if (ox) ox->Uninit();
  DeleteFileW(inPath.c_str());
  DeleteFileW(outPath.c_str());
  writer->Destroy();
  std::printf("accepted %zu of %zu documents, %zu nodes walked\n", accepted, cycles, nodes);
  return 0;
}
