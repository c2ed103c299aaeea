// The XML reader of xparam.dll against the reader of another commit (the
// reference, fuzz/reference/): for every input both give the same verdict,
// and both then hold the same document (the new tree when accepted, the
// earlier one when refused): names, types, values, children and their order;
// where the reference says why it refused, both refuse with the same reason
// at the same line, column and offset.
// For rewrites of the reader that must not change what it reads. Built only
// when configured with -DOX_FUZZ_REFERENCE_DIR (scripts/fuzz.sh --differential).
//
// Input: one selector byte, then the document (as for xml_reader).
//   bit 0: 0 = the bytes through ParseMemory (UTF-8, BOMs), 1 = 16-bit
//          little-endian units through ParseString (an odd last byte dropped)
//   bit 1: namesake roots allowed
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TreeCompare.h"
#include "doc_reader.h"
#include "reference/ReferenceReader.h"
#include "xparam/xparam.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "readers differ: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const unsigned selector = data[0];
  ++data;
  --size;
  const bool namesakeRoots = (selector & 2) != 0;
  std::u16string units;
  if (selector & 1) {
    units.resize(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::u16string* text = (selector & 1) ? &units : nullptr;
  const std::u16string earlier = oxfuzz::Literal("<earlier/>");
  const oxfuzz::ParseOutcome now = oxfuzz::ReadWith(new xparam::Reader(), earlier, data, size, text, namesakeRoots);
  const oxfuzz::ParseOutcome reference = oxfuzz::ReferenceParse(earlier, data, size, text, namesakeRoots);
  if (now.accepted != reference.accepted)
    Fail(now.accepted ? "this reader accepts what the reference refuses" : "this reader refuses what the reference accepts");
  if (now.document.empty() || reference.document.empty()) Fail("a reader holds no document");
  if (now.hasError && reference.hasError &&
      (now.errorKind != reference.errorKind || now.reason != reference.reason || now.line != reference.line ||
       now.column != reference.column || now.offset != reference.offset)) {
    Fail("refusals differ (this / reference): " + std::to_string(now.errorKind) + " '" + now.reason + "' at " +
         std::to_string(now.line) + ":" + std::to_string(now.column) + " (" + std::to_string(now.offset) + ") / " +
         std::to_string(reference.errorKind) + " '" + reference.reason + "' at " + std::to_string(reference.line) +
         ":" + std::to_string(reference.column) + " (" + std::to_string(reference.offset) + ")");
  }
  const std::string difference = oxfuzz::FirstDifference(now.document, reference.document);
  if (!difference.empty())
    Fail(std::string(now.accepted ? "documents read" : "documents kept after a refusal") + " differ (this / reference): " +
         difference);
  return 0;
}
