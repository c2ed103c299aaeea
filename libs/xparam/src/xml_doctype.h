// Where a DOCTYPE declaration ends, for the reader and the structure check
// alike (bytes or UTF-16 units). The declaration is skipped whole, never
// interpreted. Ended by the quoted rule (quotes hide '>' and brackets) and by
// brackets alone, it must end at the same '>' either way: a literal that
// hides markup is refused rather than guessed at.
#ifndef XPARAM_SRC_XML_DOCTYPE_H
#define XPARAM_SRC_XML_DOCTYPE_H

#include <cstddef>

namespace xparam {

struct DoctypeEnd {
  enum Kind { kClosed, kNotClosed, kUnbalanced, kHidesMarkup };
  Kind kind;
  size_t at;  // kClosed: the closing '>'; kUnbalanced: the stray ']'
};

namespace doctype_detail {

template <typename U>
bool IsSpace(U c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end when quotes are not honoured: the first '>' outside brackets, or
// the first '>' at all when no space follows the keyword; n when none.
template <typename U>
size_t PlainEnd(const U* s, size_t n, size_t start) {
  size_t i = start + 9;
  if (i >= n || !IsSpace(s[i])) {
    for (i = start + 2; i < n; ++i) {
      if (s[i] == '>') return i;
    }
    return n;
  }
  while (i < n && s[i] != '>') {
    if (s[i] == '[') {
      int depth = 1;
      for (++i; depth > 0; ++i) {
        if (i >= n) return n;
        if (s[i] == '[') ++depth;
        if (s[i] == ']') --depth;
      }
    } else {
      ++i;
    }
  }
  return i;
}

}  // namespace doctype_detail

// s[start..] begins with "<!DOCTYPE"; n is the length of s.
template <typename U>
DoctypeEnd FindDoctypeEnd(const U* s, size_t n, size_t start) {
  int brackets = 0;
  U quote = 0;
  for (size_t i = start + 9; i < n; ++i) {
    const U c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (--brackets < 0) return DoctypeEnd{DoctypeEnd::kUnbalanced, i};
    } else if (c == '>' && brackets == 0) {
      if (doctype_detail::PlainEnd(s, n, start) != i) return DoctypeEnd{DoctypeEnd::kHidesMarkup, start};
      return DoctypeEnd{DoctypeEnd::kClosed, i};
    }
  }
  return DoctypeEnd{DoctypeEnd::kNotClosed, start};
}

}  // namespace xparam

#endif  // XPARAM_SRC_XML_DOCTYPE_H
