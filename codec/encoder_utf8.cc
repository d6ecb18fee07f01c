#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "codec/encoder.h"
#include "codec/scan_kernels.h"
#include "codec/utf8.h"

namespace zorvane {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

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

// Encodes s[0, n), which must end at a character boundary, at `p`.
char* EncodeAll(const unsigned char* s, std::size_t n, char* p) {
  const ScanKernels& scan = Scan();
  const char* chars = reinterpret_cast<const char*>(s);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c >= 0xE0 && c < 0xF0 && i + 2 < n) {
      // The common case of CJK text: runs of three-byte characters with four
      // hex digits each.
      const std::size_t next = scan.encode_wide_run(chars, i, n, p);
      if (next != i) {
        i = next;
        continue;
      }
      // E0: three hex digits.
      const char32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
      p = WriteHexReference(cp, p);
      continue;
    }
    if (c < 0x80 && c != '"' && c != '&' && c != '<' && c != '>') {
      // A lone ASCII character between others, common in Japanese text, is
      // not worth a scan.
      if (i + 1 < n && s[i + 1] >= 0x80) {
        *p++ = static_cast<char>(c);
        ++i;
        continue;
      }
      i = scan.copy_kept(chars, i, n, p);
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

char* EncodeNumericRefsInto(std::string_view in, char* out, bool& /*line_end*/) {
  return EncodeAll(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
}

void EncodeNumericRefsUtf8(std::string_view in, std::string& out) {
  bool line_end = false;
  AppendWritten(out, kEncodeMaxGrowth * in.size(),
                [&](char* p) { return EncodeNumericRefsInto(in, p, line_end); });
}

}  // namespace zorvane
