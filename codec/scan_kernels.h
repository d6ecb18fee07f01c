// The hot loops of validation, the section search, line-end handling, the
// encoder and the decoder, as a table of functions with one form per
// SimdLevel. The scalar form is the reference the vector forms must match
// byte for byte.
//
// Every kernel takes the whole buffer `s` of `n` bytes and an index `from`:
// bytes before `from` may be read (vector forms load overlapping blocks), and
// none at or after `n`.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "codec/simd_level.h"

namespace zorvane {

struct ScanKernels {
  /// The offset of the first byte of the first ill-formed UTF-8 sequence in
  /// s[0, n) (as FindInvalidUtf8 defines it), or n when there is none.
  std::size_t (*find_invalid_utf8)(const char* s, std::size_t n);
  /// The first index in [from, n) that holds `c`, or n.
  std::size_t (*find_byte)(const char* s, std::size_t from, std::size_t n, char c);
  /// The first index in [from, n) that holds CR or LF, or n.
  std::size_t (*find_cr_or_lf)(const char* s, std::size_t from, std::size_t n);
  /// The first index in [from, n) that holds a byte which may begin a line
  /// terminator of the section search (0A-0D, or C2 and E2, the lead bytes of
  /// U+0085, U+2028 and U+2029), or n.
  std::size_t (*find_terminator_lead)(const char* s, std::size_t from, std::size_t n);
  /// Encoder: copies to `p` the bytes from `from` on that the encoder keeps as
  /// they are (ASCII but '"', '&', '<', '>'), up to the first other one;
  /// returns its index and moves `p` past the copy. May write past the copy,
  /// but never beyond p + 6 * (n - from): the encoder's own bound.
  std::size_t (*copy_kept)(const char* s, std::size_t from, std::size_t n, char*& p);
  /// Encoder: writes "&#xHHHH;" (EncodeWideChar) for each character of the
  /// run of three-byte sequences with lead bytes E1-EF that starts at `from`
  /// and ends within n; returns the index after them and moves `p` past what
  /// it wrote. Writes never beyond p + 6 * (n - from).
  std::size_t (*encode_wide_run)(const char* s, std::size_t from, std::size_t n, char*& p);
  /// Decoder: copies to `p` the bytes from `from` up to the first '&' (or n);
  /// returns its index and moves `p` past the copy. May write past the copy
  /// but never beyond p + (n - from).
  std::size_t (*copy_to_ampersand)(const char* s, std::size_t from, std::size_t n, char*& p);
  /// Decoder: writes the UTF-8 of each reference of the run that starts at
  /// `from`, of references "&#x" + four hex digits + ";" (what the encoder
  /// writes for most characters) whose value is at least U+0080 and not a
  /// surrogate (so never a line end); returns the index after them and moves
  /// `p` past what it wrote. Writes never beyond p + (n - from).
  std::size_t (*decode_hex_run)(const char* s, std::size_t from, std::size_t n, char*& p);
};

namespace detail {
// The kernels in use. Until the level is chosen, kernels that choose it and
// then run the chosen ones.
extern std::atomic<const ScanKernels*> active_scan_kernels;
}  // namespace detail

/// The kernels of the level in use (ActiveSimdLevel). Cheap enough to call
/// for every scan.
inline const ScanKernels& Scan() {
  return *detail::active_scan_kernels.load(std::memory_order_relaxed);
}

/// The kernels of `level`, or nullptr when this build or processor cannot
/// run it.
const ScanKernels* ScanKernelsFor(SimdLevel level);

/// The scalar forms, which the vector forms fall back on for short stretches.
extern const ScanKernels kScalarScanKernels;

/// The scalar UTF-8 validation (find_invalid_utf8 of kScalarScanKernels).
std::size_t ScalarFindInvalidUtf8(const char* s, std::size_t n);

/// The x86 vector forms of `level` (kSse2 or kAvx2), or nullptr when this
/// build or processor lacks them.
const ScanKernels* X86ScanKernels(SimdLevel level);

/// Each byte value as two upper-case hex digits.
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = {kHex[b >> 4], kHex[b & 0xF]};
  return table;
}();

/// The encoder's reference for a three-byte sequence whose lead byte is E1-EF
/// (so its value has four hex digits): "&#x" + four upper-case digits + ";".
inline char* EncodeWideChar(const unsigned char* c, char* p) {
  const unsigned cp = ((c[0] & 0x0FU) << 12) | ((c[1] & 0x3FU) << 6) | (c[2] & 0x3FU);
  char reference[8] = {'&', '#', 'x', 0, 0, 0, 0, ';'};
  std::memcpy(reference + 3, kHexPairs[cp >> 8].data(), 2);
  std::memcpy(reference + 5, kHexPairs[cp & 0xFF].data(), 2);
  std::memcpy(p, reference, 8);
  return p + 8;
}

inline bool IsWideLead(unsigned char c) { return c >= 0xE1 && c <= 0xEF; }

/// Writes the UTF-8 form of `cp` (a scalar value) at `p`, returning the end.
inline char* WriteUtf8(char32_t cp, char* p) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

}  // namespace zorvane
