#include "rewrite/section_search.h"

#include <array>

namespace zorvane {
namespace {

enum ByteClass : unsigned char {
  kPlain,
  kClose,       // ']'
  kTerminator,  // LF, VT, FF, CR
  kC2,          // may start U+0085
  kE2,          // may start U+2028 or U+2029
};

constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> table{};
  table[']'] = kClose;
  for (int c = 0x0A; c <= 0x0D; ++c) table[c] = kTerminator;
  table[0xC2] = kC2;
  table[0xE2] = kE2;
  return table;
}();

constexpr std::string_view kOpening = "CDATA[";

}  // namespace

std::vector<Section> FindSections(std::string_view text) {
  std::vector<Section> sections;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t from = 0;
  while (true) {
    const std::size_t opening = text.find(kOpening, from);
    if (opening == std::string_view::npos) break;
    const std::size_t begin = opening + kOpening.size();
    // The first character belongs to the content even when it is "]", so the
    // closing bracket is looked for from the byte after it (continuation
    // bytes are never "]" or a terminator, so stepping by bytes is safe).
    std::size_t k = begin;
    bool first = true;
    bool found = false;
    while (k < n) {
      const ByteClass c = kClasses[s[k]];
      if (c == kPlain) {
        ++k;
        first = false;
        continue;
      }
      if (c == kClose && !first) {
        found = true;
        break;
      }
      if (c == kTerminator) break;
      if (c == kC2 && k + 1 < n && s[k + 1] == 0x85) break;
      if (c == kE2 && k + 2 < n && s[k + 1] == 0x80 && (s[k + 2] == 0xA8 || s[k + 2] == 0xA9))
        break;
      ++k;
      first = false;
    }
    if (found) {
      sections.push_back({begin, k});
      from = k + 1;
    } else if (k >= n) {
      break;
    } else {
      // A terminator ends the stretch: every "CDATA[" before it would reach
      // the same terminator before any "]", so none can start a section.
      from = k + 1;
    }
  }
  return sections;
}

}  // namespace zorvane
