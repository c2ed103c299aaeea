#include "doc_reader.h"

#include <vector>

#include "file_io.h"
#include "node.h"
#include "tree_parser.h"

namespace xparam {
namespace {

struct NodeOwner {
  Node* node = nullptr;
  ~NodeOwner() {
    if (node) node->Release();
  }
};

}  // namespace

template <typename Unit>
bool Reader::Parse(const Unit* text, size_t size) {
  NodeOwner doc;
  doc.node = Node::New();
  if (!ParseXmlText(text, size, namesakeRoots_, doc.node)) return false;
  document_.Attach(doc.node);
  doc.node = nullptr;
  return true;
}

bool Reader::ParseBytes(const unsigned char* data, size_t size) {
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    if (size % 2 != 0) return false;
    const bool bigEndian = data[0] == 0xFE;
    XString units(size / 2 - 1, XChar());
    for (size_t i = 2, k = 0; i < size; i += 2, ++k) {
      unsigned hi = bigEndian ? data[i] : data[i + 1];
      unsigned lo = bigEndian ? data[i + 1] : data[i];
      units[k] = static_cast<XChar>((hi << 8) | lo);
    }
    return Parse(units.data(), units.size());
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  return Parse(reinterpret_cast<const char*>(data), size);
}

bool XPARAM_CALL Reader::ParseString(const XChar* text, int length) {
  try {
    if (!text || length < -1) return false;
    size_t n = length == -1 ? XLength(text) : static_cast<size_t>(length);
    if (n > 0 && text[0] == 0xFEFF) {
      ++text;
      --n;
    }
    return Parse(text, n);
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Reader::ParseMemory(const void* data, unsigned int size) {
  try {
    if (!data || size == 0) return false;
    return ParseBytes(static_cast<const unsigned char*>(data), size);
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Reader::LoadFile(const XChar* path) {
  try {
    if (!path || !*path) return false;
    FileBytes bytes;
    return ReadWholeFile(path, &bytes) && ParseBytes(bytes.data.get(), bytes.size);
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Reader::GetDocument(XParamNode** out) {
  if (!out) return false;
  *out = document_.Get();
  if (!*out) return false;
  (*out)->AddRef();
  return true;
}

void XPARAM_CALL Reader::Destroy() { delete this; }

void XPARAM_CALL Reader::SetNamesakeRoots(bool allow) { namesakeRoots_ = allow; }

}  // namespace xparam
