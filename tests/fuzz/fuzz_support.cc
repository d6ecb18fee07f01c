/*
 * Supplies the fuzz checks with slow, literal models of UTF-8 validation, UTF-8/UTF-16 conversion,
 * number parsing, encoding and decoding, and with the report that ends a failed run. Text going
 * into the encode, decode and UTF-16 to UTF-8 models is first split into code points, which drops
 * unpaired surrogates, and UTF-16 output is put together again unit by unit. The decoder relies on
 * the number parser for the digits of each reference. Nothing is kept between calls, so the models
 * may be called in any order, but the UTF-8 to UTF-16 conversion expects input that validation has
 * accepted.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace zorvane::fuzz {
namespace {

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points of the text; unpaired surrogates are left out.
std::vector<char32_t> CodePoints(std::u16string_view text) {
  std::vector<char32_t> seq;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // A pair carries ten bits in each half above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      seq.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (!IsHigh(c) && !IsLow(c)) {
      seq.push_back(c);
    }
  }
  return seq;
}

// Writes a value below 0x10000 as one unit without looking for surrogates, so callers must not
// pass a lone one if the result has to be well formed.
void AppendUnits(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

void PrintEscaped(const char* label, std::u16string_view text) {
  std::fprintf(stderr, "%s (%zu units): ", label, text.size());
  // Long inputs are cut at 600 units, while the label above still gives the full length.
  for (std::size_t i = 0; i < text.size() && i < 600; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '\\')
      std::fputc(static_cast<int>(c), stderr);
    else
      std::fprintf(stderr, "\\u%04X", static_cast<unsigned>(c));
  }
  std::fputc('\n', stderr);
}

void PrintBytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes): ", label, bytes.size());
  for (std::size_t i = 0; i < bytes.size() && i < 600; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02X", c);
  }
  std::fputc('\n', stderr);
}

bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char32_t c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that IsHexDigit accepts; anything else falls through to the last line and
// gives a meaningless value.
std::uint64_t HexValue(char32_t c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Doesn't return: the abort is what makes the fuzzer record the input as failing, so both texts
// must be printed before it.
void Fail(std::string_view what, std::u16string_view a, std::u16string_view b) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  PrintEscaped("first", a);
  PrintEscaped("second", b);
  std::abort();
}

void FailBytes(std::string_view what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  PrintBytes("first", a);
  PrintBytes("second", b);
  std::abort();
}

std::vector<std::u16string> TextsFromBytes(const std::uint8_t* data, std::size_t size) {
  // Starts with one empty text, so the 16-bit reading is present even when the input is shorter
  // than two bytes.
  std::vector<std::u16string> texts(1);
  // Units are read low byte first, which lets the fuzzer produce any unit, unpaired surrogates
  // included; an odd last byte is left out here.
  for (std::size_t i = 0; i + 1 < size; i += 2)
    texts[0].push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!ModelFindInvalidUtf8(bytes)) {
    texts.push_back(ModelUtf8ToUtf16(bytes));
  } else {
    // Bytes that aren't UTF-8 become one unit each, 0x00 to 0xFF, so the second text still holds
    // the whole input.
    texts.emplace_back(data, data + size);
  }
  return texts;
}

std::u16string DropUnpaired(std::u16string_view text) {
  std::u16string out;
  for (const char32_t c : CodePoints(text)) AppendUnits(out, c);
  return out;
}

// A pair comes back as two units and each unpaired surrogate is lost, so a shorter result means
// that at least one was there.
bool HasUnpaired(std::u16string_view text) { return DropUnpaired(text).size() != text.size(); }

std::optional<std::size_t> ModelFindInvalidUtf8(std::string_view bytes) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = at(i);
    if (b <= 0x7F) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Four lead bytes narrow this range: E0 and F0 to refuse overlong forms, ED to refuse
    // surrogates (ED A0 80 would be U+D800), and F4 to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      length = 3;
    } else if (b == 0xED) {
      length = 3, high = 0x9F;
    } else if (b == 0xF0) {
      length = 4, low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      length = 4;
    } else if (b == 0xF4) {
      length = 4, high = 0x8F;
    } else {
      // 80 to C1 and F5 to FF can't begin a sequence.
      return i;
    }
    // The length is tested first, so the reads after it stay inside the input. A truncated or
    // broken sequence is reported at its lead byte, not at the byte that breaks it.
    if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high) return i;
    for (std::size_t k = 2; k < length; ++k)
      if (at(i + k) < 0x80 || at(i + k) > 0xBF) return i;
    i += length;
  }
  return std::nullopt;
}

// Takes the sequence length from the lead byte alone and reads that many bytes unchecked, so the
// input must be valid UTF-8.
std::u16string ModelUtf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    AppendUnits(out, c);
    i += length;
  }
  return out;
}

std::string ModelUtf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (const char32_t c : CodePoints(text)) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::int32_t> ModelParseRefNumber(std::u16string_view text) {
  std::size_t k = 0;
  while (k < text.size() && text[k] == u' ') ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) negative = text[k++] == u'-';
  const std::u16string_view rest = text.substr(k);
  std::uint64_t value = 0;
  if (!rest.empty() &&
      (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X' ||
       (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')))) {
    const std::u16string_view digits = rest.substr(rest[0] == u'0' ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::size_t significant = 0;
    for (const char16_t c : digits) {
      if (!IsHexDigit(c)) return std::nullopt;
      // Leading zeros don't count towards the eight digits, so x00000000FF is still 255.
      if (significant > 0 || c != u'0') ++significant;
      if (significant > 8) return std::nullopt;  // more than 32 bits
      value = value * 16 + HexValue(c);
    }
  } else {
    if (rest.empty()) return std::nullopt;
    for (const char16_t c : rest) {
      if (!IsAsciiDigit(c)) return std::nullopt;
      // Capping at 2^40 keeps a long digit string from wrapping round to a small value; once
      // capped, the value stays above both limits tested below.
      value = std::min<std::uint64_t>(value * 10 + (c - u'0'), std::uint64_t{1} << 40);
    }
    if (value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  }
  // Negation modulo 2^32: -1 becomes 0xFFFFFFFF and then int32 -1. Hexadecimal may use all 32
  // bits, so xFFFFFFFF is also -1, and -xFFFFFFFF is 1.
  if (negative) value = (std::uint64_t{1} << 32) - value;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::u16string ModelEncode(std::u16string_view text) {
  std::u16string out;
  for (const char32_t c : CodePoints(text)) {
    if (c == '"') {
      out += u"&quot;";
    } else if (c == '&') {
      out += u"&amp;";
    } else if (c == '<') {
      out += u"&lt;";
    } else if (c == '>') {
      out += u"&gt;";
    } else if (c >= 0x80) {
      // The longest reference, "&#x10FFFF;", takes 11 bytes with its terminator.
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "&#x%X;", static_cast<unsigned>(c));
      for (const char* p = buffer; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string ModelDecode(std::u16string_view text) {
  const std::vector<char32_t> seq = CodePoints(text);
  const std::size_t n = seq.size();
  const auto starts_with_name = [&](std::size_t at, std::u16string_view name) {
    if (at + name.size() > n) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      char32_t c = seq[at + k];
      // Only ASCII letters of the text are folded, so the names compared with must be in lower
      // case.
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
      if (c != name[k]) return false;
    }
    return true;
  };
  struct Ref {
    std::int32_t value;
    std::size_t end;
    bool closed;  // ended by ";"
  };
  const auto numeric = [&](std::size_t at) -> std::optional<Ref> {
    if (at + 1 >= n || seq[at] != '&' || seq[at + 1] != '#') return std::nullopt;
    // Everything up to the next ";" or the end of the text counts as the number, so "&#65" at the
    // very end still gives "A", while "&#65 b;" fails to parse.
    std::size_t j = at + 2;
    while (j < n && seq[j] != ';') ++j;
    std::u16string digits;
    for (std::size_t k = at + 2; k < j; ++k) AppendUnits(digits, seq[k]);
    const auto value = ModelParseRefNumber(digits);
    if (!value) return std::nullopt;
    return Ref{*value, j < n ? j + 1 : j, j < n};
  };
  static constexpr std::pair<std::u16string_view, char16_t> kNamed[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};

  std::u16string out;
  std::size_t i = 0;
  while (i < n) {
    if (seq[i] != '&') {
      AppendUnits(out, seq[i++]);
      continue;
    }
    bool named = false;
    for (const auto& [name, value] : kNamed) {
      if (starts_with_name(i, name)) {
        // Output is never scanned again: "&amp;lt;" gives "&lt;", not "<".
        out.push_back(value);
        i += name.size();
        named = true;
        break;
      }
    }
    if (named) continue;
    if (const auto ref = numeric(i)) {
      const std::int64_t v = ref->value;
      if (v >= 0 && v <= 0x10FFFF && !IsHigh(static_cast<char32_t>(v)) &&
          !IsLow(static_cast<char32_t>(v))) {
        // A reference to zero is consumed but writes nothing.
        if (v != 0) AppendUnits(out, static_cast<char32_t>(v));
        i = ref->end;
        continue;
      }
      // A high surrogate counts only when a reference to a low one follows directly:
      // "&#xD83D;&#xDE00;" gives the pair for U+1F600.
      if (v >= 0xD800 && v <= 0xDBFF && ref->closed) {
        const auto low = numeric(ref->end);
        if (low && low->value >= 0xDC00 && low->value <= 0xDFFF) {
          out.push_back(static_cast<char16_t>(v));
          out.push_back(static_cast<char16_t>(low->value));
          i = low->end;
          continue;
        }
      }
    }
    // Whatever wasn't decoded, negative, too large or unpaired values included, keeps its "&", and
    // scanning resumes at the next character, so a valid reference further on is still found.
    out.push_back(u'&');
    ++i;
  }
  return out;
}

}  // namespace zorvane::fuzz
