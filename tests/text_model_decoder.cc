#include <cstdint>
#include <optional>

#include "codec/code_points.h"
#include "codec/ref_number.h"
#include "tests/text_model.h"

namespace zorvane {
namespace {

// Like UCS4CharToString, except that U+0000 stays a character instead of vanishing. The common
// single-unit case skips UCS4CharToString's temporaries.
void AppendCodePoint(std::u16string& out, UCS4Char c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out += UCS4CharToString(c);
  }
}

UCS4Char ToLowerAscii(UCS4Char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether seq[i, end) begins with `name` (lower-case ASCII), ignoring the case of A-Z only.
bool StartsWithName(const UCS4String& seq, std::size_t i, std::size_t end, std::string_view name) {
  if (end - i < name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (ToLowerAscii(seq[i + k]) != static_cast<unsigned char>(name[k])) return false;
  }
  return true;
}

struct ParsedRef {
  std::optional<std::int32_t> value;  // nullopt when the digits do not parse
  std::size_t next = 0;               // index just past the reference
};

// Reads the reference "&#" + digits + (";" or the end) that starts at i.
ParsedRef ReadNumericRef(const UCS4String& seq, std::size_t i, std::size_t end) {
  std::u16string digits;
  std::size_t j = i + 2;
  for (; j < end && seq[j] != ';'; ++j) {
    // '&' is never part of a number, so the reference fails here already. Stopping keeps text
    // such as "&#&#&#..." linear instead of rescanning up to a distant ';' from every '&'.
    if (seq[j] == '&') return {};
    AppendCodePoint(digits, seq[j]);
  }
  return {ParseRefNumber(digits), j < end ? j + 1 : j};
}

bool StartsNumericRef(const UCS4String& seq, std::size_t i, std::size_t end) {
  return i + 1 < end && seq[i] == '&' && seq[i + 1] == '#';
}

// Decodes the numeric reference at i into `out` and returns the index past it, or returns nullopt
// (appending nothing) when it must stay as it stands because it does not name a character.
std::optional<std::size_t> DecodeNumericRefAt(const UCS4String& seq, std::size_t i, std::size_t end,
                                              std::u16string& out) {
  const ParsedRef ref = ReadNumericRef(seq, i, end);
  if (!ref.value) return std::nullopt;
  const std::int32_t v = *ref.value;
  if (v == 0) return ref.next;
  if (IsScalarValue(v)) {
    AppendCodePoint(out, static_cast<UCS4Char>(v));
    return ref.next;
  }
  // Text encoded as UTF-16 units by some other tool: a high-surrogate reference immediately
  // followed by a low-surrogate one still names one character.
  if (v >= 0xD800 && v <= 0xDBFF && StartsNumericRef(seq, ref.next, end)) {
    const ParsedRef low = ReadNumericRef(seq, ref.next, end);
    if (low.value && *low.value >= 0xDC00 && *low.value <= 0xDFFF) {
      const UCS4Char c =
          ((static_cast<UCS4Char>(v) & 0x3FF) << 10 | (static_cast<UCS4Char>(*low.value) & 0x3FF)) +
          0x10000;
      AppendCodePoint(out, c);
      return low.next;
    }
  }
  return std::nullopt;
}

}  // namespace

std::u16string DecodeNumericRefs(std::u16string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  const UCS4String seq = StringToUCS4String(text);
  // Walk by length, not up to the first 0: U+0000 is content here, only the last 0 is the end mark.
  const std::size_t end = seq.size() - 1;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < end) {
    if (seq[i] != '&') {
      AppendCodePoint(out, seq[i]);
      ++i;
    } else if (StartsWithName(seq, i, end, "&amp;")) {
      out.push_back(u'&');
      i += 5;
    } else if (StartsWithName(seq, i, end, "&lt;")) {
      out.push_back(u'<');
      i += 4;
    } else if (StartsWithName(seq, i, end, "&gt;")) {
      out.push_back(u'>');
      i += 4;
    } else if (StartsWithName(seq, i, end, "&quot;")) {
      out.push_back(u'"');
      i += 6;
    } else if (const auto next = StartsNumericRef(seq, i, end)
                                     ? DecodeNumericRefAt(seq, i, end, out)
                                     : std::nullopt) {
      i = *next;
    } else {
      // Not a reference this decoder knows: keep the '&' and read the rest as plain text.
      out.push_back(u'&');
      ++i;
    }
  }
  return out;
}

}  // namespace zorvane
