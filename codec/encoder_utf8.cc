#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "codec/encoder.h"

namespace zorvane {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t HasZero(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Whether all 8 bytes at `p` are copied as they are: ASCII and none of the
// four specials. '"' and '&' differ only in bit 2, '<' and '>' only in bit 1,
// so two tests find all four.
bool AllKept8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const std::uint64_t quote_amp = HasZero((word ^ ('"' * kOnes)) & ~(0x04 * kOnes));
  const std::uint64_t angles = HasZero((word ^ ('<' * kOnes)) & ~(0x02 * kOnes));
  return ((word & kHighs) | quote_amp | angles) == 0;
}

// Bytes that end a run of bytes copied as they are: the four specials and
// every byte of a non-ASCII character.
constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[c] = true;
  table['"'] = table['&'] = table['<'] = table['>'] = true;
  return table;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each byte value as two upper-case hex digits.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
  return table;
}();

// Writes "&#x" + hex + ";" at `p`, returning the end.
char* WriteHexReference(char32_t cp, char* p) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  *p++ = '&';
  *p++ = '#';
  *p++ = 'x';
  while (count > 0) *p++ = digits[--count];
  *p++ = ';';
  return p;
}

// The output of one block is written in place into space the string has
// already been grown by, so no append checks run per character. A block's
// bytes grow at most 6 times ('"' to "&quot;"); blocks keep that space small
// and in cache however long the content.
constexpr std::size_t kBlock = 16 << 10;
constexpr std::size_t kMaxGrowth = 6;

// Encodes s[0, n), which must end at a character boundary, at `p`.
char* EncodeBlock(const unsigned char* s, std::size_t n, char* p) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c >= 0xE0 && c < 0xF0 && i + 2 < n) {
      // The common case of CJK text: three bytes, usually four hex digits.
      const char32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
      if (cp >= 0x1000) {
        char reference[8] = {'&', '#', 'x', 0, 0, 0, 0, ';'};
        std::memcpy(reference + 3, kHexPairs[cp >> 8].data(), 2);
        std::memcpy(reference + 5, kHexPairs[cp & 0xFF].data(), 2);
        std::memcpy(p, reference, 8);
        p += 8;
      } else {
        p = WriteHexReference(cp, p);
      }
      continue;
    }
    if (!kStopsRun[c]) {
      const std::size_t run_start = i++;
      while (i + 8 <= n && AllKept8(s + i)) i += 8;
      while (i < n && !kStopsRun[s[i]]) ++i;
      std::memcpy(p, s + run_start, i - run_start);
      p += i - run_start;
      continue;
    }
    if (c < 0x80) {
      static constexpr std::string_view kNames[4] = {"&quot;", "&amp;", "&lt;", "&gt;"};
      const std::string_view name = kNames[c == '"' ? 0 : c == '&' ? 1 : c == '<' ? 2 : 3];
      std::memcpy(p, name.data(), name.size());
      p += name.size();
      ++i;
      continue;
    }
    // A lead byte of valid UTF-8: C2-DF or F0-F4. (Bounded reads keep
    // invalid input memory-safe; its result is unspecified.)
    const unsigned length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t available = std::min<std::size_t>(length, n - i);
    char32_t cp = c & (0x7F >> length);
    for (std::size_t k = 1; k < available; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    p = WriteHexReference(cp, p);
    i += available;
  }
  return p;
}

}  // namespace

void EncodeNumericRefsUtf8(std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t end = std::min(in.size(), i + kBlock);
    // End the block at a character boundary: back off continuation bytes.
    while (end < in.size() && end > i + 1 && (s[end] & 0xC0) == 0x80) --end;
    const std::size_t mark = out.size();
    out.resize(mark + (end - i) * kMaxGrowth);
    char* const start = out.data() + mark;
    char* const stop = EncodeBlock(s + i, end - i, start);
    out.resize(mark + static_cast<std::size_t>(stop - start));
    i = end;
  }
}

}  // namespace zorvane
