/*
 * Checks XML text from front to back and reports the first place where its structure breaks. Run
 * chooses a branch by the characters at the current offset; StartTag, EndTag, Reference and
 * Doctype receive a pointer to that offset and move it past what they accept. Names are kept as
 * offset and length pairs into the text, and open_ serves as the stack that matches end tags to
 * start tags. NormalizeXmlText belongs before this check, since the lexer itself does not validate
 * UTF-8 or raw characters.
 */
#include "xml_lexer.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "utf.h"
#include "xml_doctype.h"

namespace xparam {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Up to this many attributes in a tag, duplicates are looked for one by one.
constexpr size_t kFewAttributes = 16;

// Bytes from 0x80 up are accepted without decoding, so a multi-byte character passes as part of a
// name: "é" is C3 A9, and both bytes qualify.
bool IsNameStartByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameByte(unsigned char c) {
  return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Lexer {
 public:
  // Keeps a pointer into text, not a copy, so the string must outlive the lexer and stay unchanged
  // meanwhile.
  Lexer(const std::string& text, bool namesakeRoots)
      : s_(text.data()), n_(text.size()), namesakeRoots_(namesakeRoots) {}
  bool Run();
  const XmlError& Error() const { return error_; }

 private:
  bool StartsWith(size_t at, const char* token) const {
    size_t len = std::strlen(token);
    // Needs at <= n_; beyond that the unsigned subtraction would wrap and the comparison would
    // read past the end.
    return n_ - at >= len && std::memcmp(s_ + at, token, len) == 0;
  }
  size_t Find(size_t from, const char* token) const {
    size_t len = std::strlen(token);
    for (size_t i = from; i + len <= n_; ++i) {
      if (std::memcmp(s_ + i, token, len) == 0) return i;
    }
    return SIZE_MAX;
  }
  // Length of the name at `at` (0: none).
  size_t Name(size_t at) const {
    if (at >= n_ || !IsNameStartByte(static_cast<unsigned char>(s_[at]))) return 0;
    size_t k = at + 1;
    while (k < n_ && IsNameByte(static_cast<unsigned char>(s_[k]))) ++k;
    return k - at;
  }
  // The answer tells whether any space was passed, which StartTag uses to demand a gap before an
  // attribute.
  bool SkipSpace(size_t* k) const {
    size_t start = *k;
    while (*k < n_ && IsSpace(s_[*k])) ++*k;
    return *k > start;
  }
  bool Reference(size_t* k) const;
  bool StartTag(size_t* k);
  bool EndTag(size_t* k);
  bool Doctype(size_t* k) const;

  // Records the first failure and answers false.
  bool Fail(size_t at, const char* reason) const {
    if (!error_.reason) error_ = XmlError{at, reason};
    return false;
  }

  const char* s_;
  size_t n_;
  bool namesakeRoots_;
  // Mutable because const methods such as Reference record their failure through Fail.
  mutable XmlError error_;
  // Counts top-level start tags, self-closing ones included. It stays above zero after the root
  // closes, when open_ is empty again.
  size_t roots_ = 0;
  std::pair<size_t, size_t> root_{0, 0};  // name of the first root element
  std::vector<std::pair<size_t, size_t>> open_;  // names of the open elements
  std::vector<std::pair<size_t, size_t>> attributes_;  // names in the current start tag
};

// An entity or character reference at s_[*k] == '&'.
bool Lexer::Reference(size_t* k) const {
  // The search is bounded so that a stray '&' does not scan the rest of the text: at most 12
  // characters fit between '&' and ';'. The reference "&#x10FFFF;" needs 8, which leaves room for
  // a few leading zeros.
  size_t semi = *k + 1;
  while (semi < n_ && semi - *k <= 12 && s_[semi] != ';') ++semi;
  if (semi >= n_ || s_[semi] != ';') return Fail(*k, "malformed entity or character reference");
  const char* b = s_ + *k + 1;
  size_t len = semi - *k - 1;
  auto is = [&](const char* name) { return std::strlen(name) == len && std::memcmp(b, name, len) == 0; };
  if (is("amp") || is("lt") || is("gt") || is("quot") || is("apos")) {
    *k = semi + 1;
    return true;
  }
  // The length test comes first, so "&;" and "&#;" fail here before any digit is read.
  if (len < 2 || b[0] != '#') return Fail(*k, "malformed entity or character reference");
  uint32_t v = 0;
  if (b[1] == 'x') {
    if (len < 3) return Fail(*k, "malformed entity or character reference");
    for (size_t i = 2; i < len; ++i) {
      char c = b[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return Fail(*k, "malformed entity or character reference");
      v = v * 16 + static_cast<uint32_t>(d);
      // Tested after each digit, so v is at most 0x10FFFF before the next multiplication and
      // cannot overflow 32 bits.
      if (v > 0x10FFFF) return Fail(*k, "malformed entity or character reference");
    }
  } else {
    for (size_t i = 1; i < len; ++i) {
      if (b[i] < '0' || b[i] > '9') return Fail(*k, "malformed entity or character reference");
      v = v * 10 + static_cast<uint32_t>(b[i] - '0');
      if (v > 0x10FFFF) return Fail(*k, "malformed entity or character reference");
    }
  }
  // Surrogates and forbidden control characters are no more allowed as references than as raw
  // characters.
  if (!IsXmlChar(v)) return Fail(*k, "malformed entity or character reference");
  *k = semi + 1;
  return true;
}

bool Lexer::StartTag(size_t* k) {
  size_t nameAt = *k + 1;
  size_t nameLen = Name(nameAt);
  if (nameLen == 0) return Fail(nameAt, "'<' not followed by an element name");
  if (open_.empty()) {
    // With namesakeRoots, "<a/><a/>" passes, while "<a/><b/>" fails at the second '<'. Without it,
    // any second top-level element fails.
    if (roots_++ == 0) {
      root_ = {nameAt, nameLen};
    } else if (!namesakeRoots_ || nameLen != root_.second ||
               std::memcmp(s_ + nameAt, s_ + root_.first, nameLen) != 0) {
      return Fail(*k, "a second root element");
    }
  }
  size_t i = nameAt + nameLen;
  attributes_.clear();
  std::unordered_set<std::string_view> many;  // names of a tag with many attributes
  for (;;) {
    bool spaced = SkipSpace(&i);
    if (i >= n_) return Fail(i, "unexpected end inside a start tag");
    if (s_[i] == '>') {
      open_.emplace_back(nameAt, nameLen);
      // Tested after the push, so 1000 open elements are accepted and the next one to open is
      // refused.
      if (open_.size() > kMaxXmlDepth) return Fail(*k, "elements nested too deeply");
      *k = i + 1;
      return true;
    }
    // A self-closing element is never pushed to open_, so it expects no end tag and does not count
    // towards the depth limit.
    if (s_[i] == '/') {
      if (i + 1 >= n_ || s_[i + 1] != '>') return Fail(i, "'/' not followed by '>'");
      *k = i + 2;
      return true;
    }
    // Without space before it, an attribute is treated as having no name: in <a b="1"c="2"> the
    // check fails at c.
    size_t attrLen = spaced ? Name(i) : 0;
    if (attrLen == 0) return Fail(i, "malformed attribute");
    // A few attributes are compared one by one; a tag with many gets a hash
    // set, so that a hostile tag cannot make the check quadratic.
    if (attributes_.size() < kFewAttributes) {
      for (const auto& seen : attributes_) {
        if (seen.second == attrLen && std::memcmp(s_ + seen.first, s_ + i, attrLen) == 0)
          return Fail(i, "duplicate attribute");
      }
    } else {
      // Filled once, when the 17th attribute arrives, with the 16 names seen so far. From then on
      // a single emplace both looks a name up and records it. The views point into the text, so no
      // name is copied.
      if (many.empty())
        for (const auto& seen : attributes_) many.emplace(s_ + seen.first, seen.second);
      if (!many.emplace(s_ + i, attrLen).second) return Fail(i, "duplicate attribute");
    }
    attributes_.emplace_back(i, attrLen);
    i += attrLen;
    SkipSpace(&i);
    if (i >= n_ || s_[i] != '=') return Fail(i, "attribute without '='");
    ++i;
    SkipSpace(&i);
    if (i >= n_ || (s_[i] != '"' && s_[i] != '\'')) return Fail(i, "attribute value without quotes");
    char quote = s_[i++];
    while (i < n_ && s_[i] != quote) {
      if (s_[i] == '<') return Fail(i, "'<' inside an attribute value");
      if (s_[i] == '&') {
        if (!Reference(&i)) return false;
      } else {
        ++i;
      }
    }
    // The loop above ends at the closing quote or at the end of the text; only the latter is a
    // failure.
    if (i >= n_) return Fail(i, "unexpected end inside an attribute value");
    ++i;
  }
}

bool Lexer::EndTag(size_t* k) {
  size_t nameAt = *k + 2;
  // No space is skipped before the name, so "</ a>" fails, while "</a >" is accepted further down.
  size_t nameLen = Name(nameAt);
  if (nameLen == 0) return Fail(nameAt, "'</' not followed by an element name");
  if (open_.empty()) return Fail(*k, "end tag without a start tag");
  const auto& top = open_.back();
  if (top.second != nameLen || std::memcmp(s_ + top.first, s_ + nameAt, nameLen) != 0)
    return Fail(*k, "end tag does not match the open element");
  // top refers into open_, so it must not be used after this pop.
  open_.pop_back();
  size_t i = nameAt + nameLen;
  SkipSpace(&i);
  if (i >= n_ || s_[i] != '>') return Fail(i, "end tag not closed by '>'");
  *k = i + 1;
  return true;
}

bool Lexer::Doctype(size_t* k) const {
  if (!open_.empty() || roots_ > 0) return Fail(*k, "DOCTYPE after the root element");
  const DoctypeEnd end = FindDoctypeEnd(s_, n_, *k);
  switch (end.kind) {
    case DoctypeEnd::kClosed:
      *k = end.at + 1;
      return true;
    case DoctypeEnd::kUnbalanced:
      return Fail(end.at, "unbalanced ']' in DOCTYPE");
    // In <!DOCTYPE a "x>y"> the quoted rule ends at the last '>' but the plain rule at the one
    // inside the literal, so the declaration is refused.
    case DoctypeEnd::kHidesMarkup:
      return Fail(*k, "DOCTYPE literal hides '>' or brackets");
    default:
      return Fail(*k, "DOCTYPE not closed");
  }
}

bool Lexer::Run() {
  size_t i = 0;
  while (i < n_) {
    char c = s_[i];
    if (c == '<') {
      size_t end;
      // The longer openers must be tried before the bare "<!" branch, which refuses whatever
      // reaches it; likewise StartTag comes last, as it expects a name right after '<'.
      if (StartsWith(i, "<!--")) {
        // "--" may only close a comment: "<!-- a -- b -->" and "--->" are not XML.
        if ((end = Find(i + 4, "--")) == SIZE_MAX) return Fail(i, "comment not closed");
        // Guards the read of s_[end + 2] when the text stops right after the two dashes.
        if (end + 2 >= n_) return Fail(i, "comment not closed");
        if (s_[end + 2] != '>') return Fail(end, "'--' inside a comment");
        i = end + 3;
      } else if (StartsWith(i, "<![CDATA[")) {
        if (open_.empty()) return Fail(i, "CDATA outside the root element");
        if ((end = Find(i + 9, "]]>")) == SIZE_MAX) return Fail(i, "CDATA section not closed");
        // The content is jumped over whole, so '<' and '&' inside a CDATA section are not taken as
        // markup.
        i = end + 3;
      } else if (StartsWith(i, "<!DOCTYPE")) {
        if (!Doctype(&i)) return false;
      } else if (StartsWith(i, "<?")) {
        // The XML declaration may only open the document.
        bool decl = StartsWith(i, "<?xml") && (i + 5 < n_) && (IsSpace(s_[i + 5]) || s_[i + 5] == '?');
        // The character after "<?xml" decides: "<?xml-stylesheet" is an ordinary processing
        // instruction and may come later.
        if (decl && i != 0) return Fail(i, "XML declaration not at the start");
        if ((end = Find(i + 2, "?>")) == SIZE_MAX) return Fail(i, "processing instruction not closed");
        i = end + 2;
      } else if (StartsWith(i, "</")) {
        if (!EndTag(&i)) return false;
      } else if (StartsWith(i, "<!")) {
        return Fail(i, "unknown markup declaration");
      } else if (!StartTag(&i)) {
        return false;
      }
    } else if (open_.empty()) {
      // References are refused here too: "&#32;" stands for a space, but its '&' is not one.
      if (!IsSpace(c)) return Fail(i, "text outside the root element");
      ++i;
    } else if (c == '&') {
      if (!Reference(&i)) return false;
    } else if (c == ']' && StartsWith(i, "]]>")) {
      // The end of a real CDATA section is consumed in its own branch above, so a "]]>" met here
      // is plain text, where XML forbids it.
      return Fail(i, "']]>' in text");
    } else {
      ++i;
    }
  }
  if (!open_.empty()) return Fail(n_, "unexpected end: an element is not closed");
  if (roots_ == 0) return Fail(n_, "no root element");
  return true;
}

}  // namespace

bool NormalizeXmlText(std::string* text, XmlError* error) {
  auto fail = [error](size_t at) {
    if (error) *error = XmlError{at, "not UTF-8, or a character XML does not allow"};
    return false;
  };
  std::string& s = *text;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  // Write position. Each step writes no more bytes than it reads, so out never overtakes i and
  // unread input is not overwritten.
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    if (b[i] == '\r') {
      s[out++] = '\n';
      // CR LF is consumed as a pair and gives one LF: "a\r\nb\rc" shrinks from 6 bytes to
      // "a\nb\nc", 5 bytes.
      i += (i + 1 < n && b[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    size_t start = i;
    uint32_t c;
    // Fails with out, not i, because the caller's text is already rewritten up to there. The
    // string is not shortened, so what follows that offset is leftover input.
    if (!NextUtf8(b, n, &i, &c) || !IsXmlChar(c)) return fail(out);
    while (start < i) s[out++] = static_cast<char>(b[start++]);
  }
  s.resize(out);
  return true;
}

bool CheckXmlStructure(const std::string& text, XmlError* error, bool namesakeRoots) {
  Lexer lexer(text, namesakeRoots);
  if (lexer.Run()) return true;
  // The reason points to a string literal, so it stays valid after the lexer is gone.
  if (error) *error = lexer.Error();
  return false;
}

}  // namespace xparam
