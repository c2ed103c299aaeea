/*
 * Turns a string, a memory block or a file into a node tree that the reader holds. ParseString
 * passes its units straight to Parse; ParseMemory and LoadFile go through ParseBytes, which picks
 * UTF-8 or UTF-16 by the byte order mark. An attempt leaves its outcome in error_, and only
 * success replaces document_, so after a failure GetDocument still answers the previous document.
 */
#include "doc_reader.h"

#include <vector>

#include "file_io.h"
#include "node.h"
#include "tree_parser.h"

namespace xparam {
namespace {

// Holds the new node's reference until Parse hands it on, so a failed or throwing parse releases
// the half-built tree.
struct NodeOwner {
  Node* node = nullptr;
  ~NodeOwner() {
    if (node) node->Release();
  }
};

// The interface's 32-bit fields: every size handed over fits them, so this
// never clips; it would rather clip than wrap.
unsigned int Clip(size_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(n); }

}  // namespace

template <typename Unit>
bool Reader::Parse(const Unit* text, size_t size, size_t unitsBefore, size_t unitBytes) {
  NodeOwner doc;
  doc.node = Node::New();
  ParseFailure failure;
  if (!ParseXmlText(text, size, namesakeRoots_, doc.node, &failure)) {
    // The offset is turned back into the caller's measure: in UTF-16 bytes with a mark, a fault at
    // unit 5 is reported at byte (1 + 5) * 2 = 12.
    error_ = ParseError{failure.kind, failure.reason, Clip(failure.line), Clip(failure.column),
                        Clip((unitsBefore + failure.offset) * unitBytes)};
    return false;
  }
  error_ = ParseError{kParseOk, nullptr, 0, 0, 0};
  document_.Attach(doc.node);
  // document_ owns the reference now; if doc kept it, its destructor would release it a second
  // time.
  doc.node = nullptr;
  return true;
}

bool Reader::Refuse(int kind, const char* reason) {
  error_ = ParseError{kind, reason, 0, 0, 0};
  return false;
}

bool Reader::ParseBytes(const unsigned char* data, size_t size) {
  // Bytes without a UTF-16 mark are taken as UTF-8, so UTF-16 from memory or a file needs its
  // mark.
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool bigEndian = data[0] == 0xFE;
    // The mark takes one unit and an odd last byte is rounded away: 7 bytes give 7 / 2 - 1 = 2
    // units.
    XString units(size / 2 - 1, XChar());
    for (size_t i = 2, k = 0; k < units.size(); i += 2, ++k) {
      unsigned hi = bigEndian ? data[i] : data[i + 1];
      unsigned lo = bigEndian ? data[i + 1] : data[i];
      units[k] = static_cast<XChar>((hi << 8) | lo);
    }
    if (size % 2 != 0) {
      // The stray last byte is the fault.
      size_t line = 0, column = 0;
      // The text is not parsed here: line and column are those of the end of the whole units, and
      // the offset is that of the stray byte, 6 for 7 bytes.
      LocateUnit(units.data(), units.size(), units.size(), &line, &column);
      error_ = ParseError{kParseNotWellFormed, "UTF-16 text of an odd number of bytes", Clip(line), Clip(column),
                          Clip(size - 1)};
      return false;
    }
    return Parse(units.data(), units.size(), 1, 2);
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    return Parse(reinterpret_cast<const char*>(data + 3), size - 3, 3);
  }
  return Parse(reinterpret_cast<const char*>(data), size);
}

bool XPARAM_CALL Reader::ParseString(const XChar* text, int length) {
  try {
    if (!text || length < -1) return Refuse(kParseNoInput, "no text");
    // A length of -1 means the text runs to its terminating zero. A length of 0 is an empty text
    // and still goes to the parser.
    size_t n = length == -1 ? XLength(text) : static_cast<size_t>(length);
    if (n > 0 && text[0] == 0xFEFF) return Parse(text + 1, n - 1, 1);
    return Parse(text, n);
  } catch (...) {
    // No exception leaves the interface; whatever was thrown is reported as lack of memory.
    return Refuse(kParseNoMemory, "out of memory");
  }
}

bool XPARAM_CALL Reader::ParseMemory(const void* data, unsigned int size) {
  try {
    if (!data || size == 0) return Refuse(kParseNoInput, "no bytes");
    return ParseBytes(static_cast<const unsigned char*>(data), size);
  } catch (...) {
    return Refuse(kParseNoMemory, "out of memory");
  }
}

bool XPARAM_CALL Reader::LoadFile(const XChar* path) {
  try {
    if (!path || !*path) return Refuse(kParseNoInput, "no file name");
    FileBytes bytes;
    if (!ReadWholeFile(path, &bytes)) return Refuse(kParseNoInput, "the file cannot be read, or is empty");
    return ParseBytes(bytes.data(), bytes.size);
  } catch (...) {
    return Refuse(kParseNoMemory, "out of memory");
  }
}

bool XPARAM_CALL Reader::GetDocument(XParamNode** out) {
  // The caller gets a reference of its own and must release it. Before the first successful parse,
  // *out is set to null and the answer is false.
  if (!out) return false;
  *out = document_.Get();
  if (!*out) return false;
  (*out)->AddRef();
  return true;
}

void XPARAM_CALL Reader::Destroy() { delete this; }

void XPARAM_CALL Reader::SetNamesakeRoots(bool allow) { namesakeRoots_ = allow; }

// True means that there is an error to report, not that the call worked: after a good parse, error
// is filled with kParseOk and the answer is false.
bool XPARAM_CALL Reader::GetError(ParseError* error) {
  if (!error) return false;
  *error = error_;
  return error_.kind != kParseOk;
}

}  // namespace xparam
