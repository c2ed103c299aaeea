// Compiled into the reference library (namespace xparam renamed on the
// command line), against that commit's headers only.
#include "ReferenceReader.h"

#include "../TreeCompare.h"
#include "doc_reader.h"

namespace oxfuzz {

ParseOutcome ReferenceParse(const std::u16string& earlier, const std::uint8_t* bytes, std::size_t size,
                            const std::u16string* units, bool namesakeRoots) {
  return ReadWith(new xparam::Reader(), earlier, bytes, size, units, namesakeRoots);
}

}  // namespace oxfuzz
