// The scalar forms of the scanning kernels: word-at-a-time loops in portable
// C++, and the reference for the vector forms.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/hex_digits.h"
#include "codec/scan_kernels.h"

namespace zorvane {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Whether some byte of `word` is zero (exact for "some", whatever the order).
std::uint64_t HasZero(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

std::size_t FindByte(const char* s, std::size_t from, std::size_t n, char c) {
  if (from >= n) return n;
  const void* found = std::memchr(s + from, c, n - from);
  return found == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(found) - s);
}

// Whether some byte of the 8 at `p` is below 0x0E: the only bytes that can be
// CR or LF.
bool MayHoldLineEnd(const char* p) {
  const std::uint64_t word = Load8(p);
  return ((word - 0x0E * kOnes) & ~word & kHighs) != 0;
}

std::size_t FindCrOrLf(const char* s, std::size_t from, std::size_t n) {
  std::size_t k = from;
  while (k + 8 <= n && !MayHoldLineEnd(s + k)) k += 8;
  // The last few bytes as one word that overlaps bytes already passed.
  if (k < n && k + 8 > n && n - from >= 8 && !MayHoldLineEnd(s + n - 8)) return n;
  while (k < n && s[k] != '\r' && s[k] != '\n') ++k;
  return k;
}

// Whether some byte of `word` may begin a terminator: a byte below 0x0E, or C2
// or E2 (which differ only in bit 5, so one test finds both).
bool MayHoldTerminator(std::uint64_t word) {
  return (((word - 0x0E * kOnes) & ~word & kHighs) |
          HasZero((word ^ (0xC2 * kOnes)) & ~(0x20 * kOnes))) != 0;
}

bool IsTerminatorLead(unsigned char c) { return (c >= 0x0A && c <= 0x0D) || (c | 0x20) == 0xE2; }

std::size_t FindTerminatorLead(const char* s, std::size_t from, std::size_t n) {
  std::size_t k = from;
  // Two words a turn while neither may hold one: the common case, unrolled.
  while (k + 16 <= n && !MayHoldTerminator(Load8(s + k)) && !MayHoldTerminator(Load8(s + k + 8)))
    k += 16;
  while (k + 8 <= n && !MayHoldTerminator(Load8(s + k))) k += 8;
  // The last few bytes as one word that overlaps bytes already passed.
  if (k < n && k + 8 > n && n - from >= 8 && !MayHoldTerminator(Load8(s + n - 8))) return n;
  while (k < n && !IsTerminatorLead(static_cast<unsigned char>(s[k]))) ++k;
  return k;
}

// Whether all 8 bytes at `p` are copied as they are: ASCII and none of the
// four specials. '"' and '&' differ only in bit 2, '<' and '>' only in bit 1,
// so two tests find all four.
bool AllKept8(const char* p) {
  const std::uint64_t word = Load8(p);
  const std::uint64_t quote_amp = HasZero((word ^ ('"' * kOnes)) & ~(0x04 * kOnes));
  const std::uint64_t angles = HasZero((word ^ ('<' * kOnes)) & ~(0x02 * kOnes));
  return ((word & kHighs) | quote_amp | angles) == 0;
}

constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[c] = true;
  table['"'] = table['&'] = table['<'] = table['>'] = true;
  return table;
}();

std::size_t CopyKept(const char* s, std::size_t from, std::size_t n, char*& p) {
  std::size_t i = from;
  while (i + 8 <= n && AllKept8(s + i)) i += 8;
  while (i < n && !kStopsRun[static_cast<unsigned char>(s[i])]) ++i;
  std::memcpy(p, s + from, i - from);
  p += i - from;
  return i;
}

std::size_t EncodeWideRun(const char* s, std::size_t from, std::size_t n, char*& p) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  std::size_t i = from;
  char* out = p;
  while (i + 2 < n && IsWideLead(u[i])) {
    out = EncodeWideChar(u + i, out);
    i += 3;
  }
  p = out;
  return i;
}

// Eight bytes at a time, each word copied to `p` as it is read (the caller
// keeps what precedes the '&').
std::size_t CopyToAmpersand(const char* s, std::size_t from, std::size_t n, char*& p) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      const std::uint64_t word = Load8(s + i);
      std::memcpy(p, &word, 8);
      const std::uint64_t x = word ^ ('&' * kOnes);
      // The lowest flagged byte is exactly the first '&'.
      const std::uint64_t found = (x - kOnes) & ~x & kHighs;
      if (found != 0) {
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(found)) / 8;
        p += k;
        return i + k;
      }
      i += 8;
      p += 8;
    }
  }
  while (i < n && s[i] != '&') *p++ = s[i++];
  return i;
}

// The value of the reference at `at` when it is "&#x" + four hex digits +
// ";" and a scalar value from U+0080 on; otherwise 0. Read as one word where
// byte order allows.
char32_t ReadFourDigitHexRef(const char* chars, std::size_t at, std::size_t n) {
  if (at + 8 > n) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(chars + at);
  if constexpr (std::endian::native == std::endian::little) {
    // "&#x" in bytes 0-2 and ";" in byte 7.
    if ((Load8(chars + at) & 0xFF00000000FFFFFFULL) != 0x3B00000000782326ULL) return 0;
  } else if (s[0] != '&' || s[1] != '#' || s[2] != 'x' || s[7] != ';') {
    return 0;
  }
  const int d3 = kHexValues[s[3]], d2 = kHexValues[s[4]], d1 = kHexValues[s[5]],
            d0 = kHexValues[s[6]];
  if ((d3 | d2 | d1 | d0) < 0) return 0;
  const auto cp = static_cast<char32_t>((d3 << 12) | (d2 << 8) | (d1 << 4) | d0);
  return cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : cp;
}

std::size_t DecodeHexRun(const char* s, std::size_t from, std::size_t n, char*& p) {
  std::size_t i = from;
  char* out = p;
  while (const char32_t cp = ReadFourDigitHexRef(s, i, n)) {
    out = WriteUtf8(cp, out);
    i += 8;
  }
  p = out;
  return i;
}

}  // namespace

const ScanKernels kScalarScanKernels{&ScalarFindInvalidUtf8, &FindByte,    &FindCrOrLf,
                                     &FindTerminatorLead,    &CopyKept,    &EncodeWideRun,
                                     &CopyToAmpersand,       &DecodeHexRun};

}  // namespace zorvane
