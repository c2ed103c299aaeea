// A tree of xparam nodes as flat records, in document order with their
// depths, so that two trees (from two readers, or before and after a round
// trip) compare record by record. Plain std types only: both sides of the
// differential target (two builds of xparam whose namespaces differ) hand
// their trees across in this form.
#ifndef OX_FUZZ_FLAT_TREE_H
#define OX_FUZZ_FLAT_TREE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace oxfuzz {

struct NodeRecord {
  int depth = 0;
  bool named = false;  // GetName answered
  std::u16string name;
  int type = 0;
  bool hasValue = false;  // the getter of its kind answered
  std::u16string value;   // text; blob bytes and pointer bits one per unit
  int childCount = 0;     // as GetChildrenCount answers
  // Navigation the forward walk does not see, one bit per broken link:
  // 1 GetParent, 2 GetHeadChild, 4 GetLastChild / GetPrevSibling back chain.
  unsigned brokenLinks = 0;
};

using FlatTree = std::vector<NodeRecord>;

// What a reader made of one input: its verdict and the document it holds
// afterwards (the earlier one when the input was refused).
struct ParseOutcome {
  bool accepted = false;
  FlatTree document;
  // Why and where a refused input broke, where the reader says so
  // (GetError; readers of some earlier commits cannot).
  bool hasError = false;
  int errorKind = 0;
  std::string reason;
  unsigned line = 0, column = 0, offset = 0;
};

// A short printable form: ASCII as it is, other units as \uXXXX, cut at 48 units.
inline std::string Shown(const std::u16string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < 48; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + (text.size() > 48 ? "\"..." : "\"");
}

// Empty when a and b are equal, else where and how they first differ.
inline std::string FirstDifference(const FlatTree& a, const FlatTree& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const NodeRecord &x = a[i], &y = b[i];
    std::string what;
    if (x.depth != y.depth) {
      what = "depths differ (" + std::to_string(x.depth) + " / " + std::to_string(y.depth) + ")";
    } else if (x.named != y.named || x.name != y.name) {
      what = "names differ (" + (x.named ? Shown(x.name) : "none") + " / " + (y.named ? Shown(y.name) : "none") + ")";
    } else if (x.type != y.type) {
      what = "types differ (" + std::to_string(x.type) + " / " + std::to_string(y.type) + ")";
    } else if (x.hasValue != y.hasValue || x.value != y.value) {
      what = "values differ (" + (x.hasValue ? Shown(x.value) : "none") + " / " +
             (y.hasValue ? Shown(y.value) : "none") + ")";
    } else if (x.childCount != y.childCount) {
      what = "child counts differ (" + std::to_string(x.childCount) + " / " + std::to_string(y.childCount) + ")";
    } else if (x.brokenLinks != y.brokenLinks) {
      what = "links differ (broken " + std::to_string(x.brokenLinks) + " / " + std::to_string(y.brokenLinks) + ")";
    }
    if (!what.empty()) return "node " + std::to_string(i) + " " + Shown(x.name) + ": " + what;
  }
  if (a.size() != b.size())
    return "node counts differ (" + std::to_string(a.size()) + " / " + std::to_string(b.size()) + ")";
  return std::string();
}

}  // namespace oxfuzz

#endif  // OX_FUZZ_FLAT_TREE_H
