#include "codec/utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/scan_kernels.h"

namespace zorvane {
namespace {

// Length of the sequence a lead byte starts, or 0 for a byte that cannot lead
// (continuation bytes, C0, C1, F5-FF).
constexpr unsigned char kSequenceLength[256] = {
    // 00-7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 80-BF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // C0-DF
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // E0-EF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // F0-FF
    4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Lead bytes of three-byte sequences whose second byte may be any
// continuation byte: most of CJK text.
bool IsCommonLead3(unsigned char c) { return c >= 0xE1 && c <= 0xEF && c != 0xED; }

// Whether the first 6 of the 8 bytes at `p` are two three-byte sequences
// with common leads (see IsCommonLead3), tested as one word.
bool TwoCommonLead3(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // Continuation bytes 1, 2, 4, 5 are 10xxxxxx; leads 0 and 3 are 1110xxxx.
    if ((word & 0x0000C0C0F0C0C0F0ULL) != 0x00008080E08080E0ULL) return false;
    // Of the leads E0-EF, those but E0 and ED: bit k of the mask for E0 + k.
    constexpr unsigned kCommon = 0xDFFE;
    return ((kCommon >> (word & 0xF)) & (kCommon >> ((word >> 24) & 0xF)) & 1) != 0;
  } else {
    return IsCommonLead3(p[0]) && IsContinuation(p[1]) && IsContinuation(p[2]) &&
           IsCommonLead3(p[3]) && IsContinuation(p[4]) && IsContinuation(p[5]);
  }
}

bool AllAscii8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) {
  const std::size_t bad = Scan().find_invalid_utf8(bytes.data(), bytes.size());
  if (bad == bytes.size()) return std::nullopt;
  return bad;
}

std::size_t WholeUtf8Prefix(std::string_view bytes) {
  // Bytes before a cut lead byte end whole characters, or are invalid there
  // wherever the rest lies.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

void Utf8Check::Arrived(const char* data, std::size_t filled) {
  if (invalid_ || filled <= checked_) return;
  CheckUpTo(data, checked_ + WholeUtf8Prefix({data + checked_, filled - checked_}));
}

std::optional<std::size_t> Utf8Check::Finish(const char* data, std::size_t size) {
  if (!invalid_ && size > checked_) CheckUpTo(data, size);
  return invalid_;
}

void Utf8Check::CheckUpTo(const char* data, std::size_t end) {
  if (const auto bad = FindInvalidUtf8({data + checked_, end - checked_})) {
    invalid_ = checked_ + *bad;
  } else {
    checked_ = end;
  }
}

std::size_t ScalarFindInvalidUtf8(const char* bytes, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && AllAscii8(s + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Most of CJK text: a lead byte whose second byte may be any
    // continuation byte (E1-EC, EE, EF), checked without the range table.
    if (c >= 0xE1 && c != 0xED && c <= 0xEF) {
      while (i + 8 <= n && TwoCommonLead3(s + i)) i += 6;
      while (i + 3 <= n && IsCommonLead3(s[i]) && IsContinuation(s[i + 1]) &&
             IsContinuation(s[i + 2]))
        i += 3;
      if (i >= n || s[i] < 0x80) continue;
    }
    const unsigned char lead = s[i];
    const unsigned length = kSequenceLength[lead];
    if (length == 0 || i + length > n) return i;
    const unsigned char c1 = s[i + 1];
    // The second byte's range is what rules out overlong forms, surrogates
    // and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    if (c1 < lo || c1 > hi) return i;
    for (unsigned k = 2; k < length; ++k)
      if (!IsContinuation(s[i + k])) return i;
    i += length;
  }
  return n;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::u16string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    const unsigned length = kSequenceLength[c];
    if (length <= 1 || i + length > n) {
      out.push_back(length == 1 ? c : u'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = c & (0x7F >> length);
    for (unsigned k = 1; k < length; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(u, out);
  }
  return out;
}

}  // namespace zorvane
