// The XML reader of xparam as another commit had it, for the differential
// target: built from that commit's sources with the namespace xparam renamed
// (fuzz/CMakeLists.txt, OX_FUZZ_REFERENCE_DIR), so both readers link into one
// program. This interface speaks std types only; the two builds' headers
// never meet in one translation unit.
#ifndef OX_FUZZ_REFERENCE_READER_H
#define OX_FUZZ_REFERENCE_READER_H

#include <cstddef>
#include <cstdint>

#include "../FlatTree.h"

namespace oxfuzz {

// ReadWith (TreeCompare.h) with a fresh reference reader.
ParseOutcome ReferenceParse(const std::u16string& earlier, const std::uint8_t* bytes, std::size_t size,
                            const std::u16string* units, bool namesakeRoots);

}  // namespace oxfuzz

#endif  // OX_FUZZ_REFERENCE_READER_H
