#include <array>
#include <cstdint>

#include "codec/encoder.h"

namespace zorvane {
namespace {

// Bytes that end a run of bytes copied as they are: the four specials and
// every byte of a non-ASCII character.
constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[c] = true;
  table['"'] = table['&'] = table['<'] = table['>'] = true;
  return table;
}();

void AppendHexReference(char32_t cp, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[12];
  char* end = buffer + sizeof buffer;
  char* p = end;
  *--p = ';';
  do {
    *--p = kDigits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  *--p = 'x';
  *--p = '#';
  *--p = '&';
  out.append(p, end);
}

}  // namespace

void EncodeNumericRefsUtf8(std::string_view in, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !kStopsRun[s[run]]) ++run;
    out.append(in.data() + i, run - i);
    if (run == n) break;
    i = run;
    const unsigned char c = s[i];
    switch (c) {
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      default:
        break;
    }
    // A lead byte of valid UTF-8: C2-DF, E0-EF or F0-F4.
    const unsigned length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = c & (0x7F >> length);
    for (unsigned k = 1; k < length && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    AppendHexReference(cp, out);
    i += length;
  }
}

}  // namespace zorvane
