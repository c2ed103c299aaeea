#include "doc_reader.h"

#include <string>
#include <vector>

#include "file_io.h"
#include "node.h"
#include "tree_parser.h"
#include "utf.h"
#include "xml_lexer.h"

namespace xparam {
namespace {

struct NodeOwner {
  Node* node = nullptr;
  ~NodeOwner() {
    if (node) node->Release();
  }
};

}  // namespace

bool Reader::ParseUtf8(const char* text, size_t size) {
  bool hasCr = false;
  if (!IsXmlUtf8(text, size, &hasCr)) return false;
  // End-of-line handling: CR LF and lone CR read as LF. Only text that has a
  // CR pays for a normalised copy.
  std::string normalised;
  if (hasCr) {
    normalised.assign(text, size);
    if (!NormalizeXmlText(&normalised)) return false;
    text = normalised.data();
    size = normalised.size();
  }
  NodeOwner doc;
  doc.node = Node::New();
  if (!ParseXmlTree(text, size, namesakeRoots_, doc.node)) return false;
  document_.Attach(doc.node);
  doc.node = nullptr;
  return true;
}

bool Reader::ParseBytes(const unsigned char* data, size_t size) {
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    std::string utf8;
    if (!Utf16BytesToUtf8(data + 2, size - 2, data[0] == 0xFE, &utf8)) return false;
    return ParseUtf8(utf8.data(), utf8.size());
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  return ParseUtf8(reinterpret_cast<const char*>(data), size);
}

bool XPARAM_CALL Reader::ParseString(const XChar* text, int length) {
  try {
    if (!text || length < -1) return false;
    size_t n = length == -1 ? XLength(text) : static_cast<size_t>(length);
    if (n > 0 && text[0] == 0xFEFF) {
      ++text;
      --n;
    }
    std::string utf8;
    if (!Utf16ToUtf8(text, n, &utf8)) return false;
    return ParseUtf8(utf8.data(), utf8.size());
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
    std::vector<unsigned char> bytes;
    return ReadWholeFile(path, &bytes) && ParseBytes(bytes.data(), bytes.size());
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
