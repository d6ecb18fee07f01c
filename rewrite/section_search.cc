#include "rewrite/section_search.h"

#include <cstdint>
#include <cstring>

namespace zorvane {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Whether some byte of `word` is zero (exact for "some", whatever the order).
std::uint64_t HasZero(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Whether some byte of `word` may start a line terminator: a byte below 0x0E
// (LF, VT, FF, CR and a few rare controls) or a lead byte of U+0085 (C2) or of
// U+2028/U+2029 (E2). The exact test runs only on such words.
bool MayHoldTerminator(std::uint64_t word) {
  // C2 and E2 differ only in bit 5, so one test finds both.
  return (((word - 0x0E * kOnes) & ~word & kHighs) |
          HasZero((word ^ (0xC2 * kOnes)) & ~(0x20 * kOnes))) != 0;
}

bool IsTerminatorAt(const unsigned char* s, std::size_t n, std::size_t k) {
  const unsigned char c = s[k];
  if (c >= 0x0A && c <= 0x0D) return true;
  if (c == 0xC2) return k + 1 < n && s[k + 1] == 0x85;
  if (c == 0xE2) return k + 2 < n && s[k + 1] == 0x80 && (s[k + 2] == 0xA8 || s[k + 2] == 0xA9);
  return false;
}

// The first line terminator that starts in [from, to), or `to`.
std::size_t FindTerminator(const unsigned char* s, std::size_t n, std::size_t from,
                           std::size_t to) {
  std::size_t k = from;
  // Two words a turn while neither may hold one: the common case, unrolled.
  while (k + 16 <= to && !MayHoldTerminator(Load8(s + k)) && !MayHoldTerminator(Load8(s + k + 8)))
    k += 16;
  while (k + 8 <= to) {
    if (MayHoldTerminator(Load8(s + k))) {
      for (std::size_t j = k; j < k + 8; ++j)
        if (IsTerminatorAt(s, n, j)) return j;
    }
    k += 8;
  }
  // The last few bytes as one word that overlaps bytes already passed.
  if (k < to && to - from >= 8 && !MayHoldTerminator(Load8(s + to - 8))) return to;
  for (; k < to; ++k)
    if (IsTerminatorAt(s, n, k)) return k;
  return to;
}

constexpr std::string_view kName = "CDATA";

}  // namespace

std::optional<Section> SectionScanner::Next() {
  const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  while (from_ + kName.size() < n) {
    // "[" is rare outside "CDATA[", so it is what the scan looks for.
    const void* found = std::memchr(s + from_ + kName.size(), '[', n - from_ - kName.size());
    if (found == nullptr) break;
    std::size_t bracket = static_cast<const unsigned char*>(found) - s;
    if (text_.compare(bracket - kName.size(), kName.size(), kName) != 0) {
      // The "[" of "<![" is usually followed at once by "CDATA[".
      if (text_.compare(bracket + 1, kName.size() + 1, "CDATA[") != 0) {
        from_ = bracket + 1 - kName.size();
        continue;
      }
      bracket += kName.size() + 1;
    }
    const std::size_t begin = bracket + 1;
    if (begin >= n) break;
    // The first character belongs to the content even when it is "]", so the
    // closing bracket is looked for from the byte after it (continuation
    // bytes are never "]" or a terminator, so stepping by bytes is safe).
    if (!no_close_ && close_ < begin + 1) {
      const void* close = begin + 1 < n ? std::memchr(s + begin + 1, ']', n - begin - 1) : nullptr;
      if (close == nullptr) {
        no_close_ = true;
      } else {
        close_ = static_cast<const unsigned char*>(close) - s;
      }
    }
    const std::size_t end = no_close_ ? n : close_;
    const std::size_t terminator = FindTerminator(s, n, begin, end);
    if (terminator < end || no_close_) {
      if (terminator >= n) break;
      // Every "CDATA[" before the terminator reaches it before any "]", so
      // none of them starts a section either.
      from_ = terminator + 1;
      continue;
    }
    from_ = end + 1;
    return Section{begin, end};
  }
  from_ = n;
  return std::nullopt;
}

std::vector<Section> FindSections(std::string_view text) {
  std::vector<Section> sections;
  SectionScanner scanner(text);
  while (const auto section = scanner.Next()) sections.push_back(*section);
  return sections;
}

}  // namespace zorvane
