// Code-point sequences: the form in which the reference encoder and decoder
// walk a text, so that a surrogate pair counts as one character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

/// One code point (or, after UCS4StringToString's lack of range checks, any
/// 32-bit value).
using UCS4Char = std::uint32_t;

/// A code-point sequence. Made from non-empty text it ends with one extra 0,
/// the end mark; made from empty text it is empty (no end mark).
using UCS4String = std::vector<UCS4Char>;

/// Splits UTF-16 text into code points followed by the end mark 0.
/// A high surrogate followed by a low one becomes one supplementary code point;
/// every unpaired surrogate is dropped; U+0000 is kept as an element 0.
/// Empty text gives the empty sequence.
UCS4String StringToUCS4String(std::u16string_view text);

/// Joins code points into UTF-16 text. An empty sequence, or one whose first
/// element is 0, gives empty text; a final 0 is taken as the end mark and
/// dropped; any other 0 becomes U+0000. Values above 0xFFFF become a surrogate
/// pair computed without a range check (each unit kept to its low 16 bits).
std::u16string UCS4StringToString(const UCS4String& seq);

/// UCS4StringToString({v, 0}): 0 gives empty text, up to 0xFFFF one unit,
/// larger values a surrogate pair.
std::u16string UCS4CharToString(UCS4Char v);

/// Whether `v` is a high (leading) surrogate, as a UTF-16 unit or a number.
constexpr bool IsHighSurrogate(std::int32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
/// Whether `v` is a low (trailing) surrogate, as a UTF-16 unit or a number.
constexpr bool IsLowSurrogate(std::int32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }
/// Whether `v` is a Unicode scalar value: a code point, not a surrogate.
constexpr bool IsScalarValue(std::int32_t v) {
  return v >= 0 && v <= 0x10FFFF && !IsHighSurrogate(v) && !IsLowSurrogate(v);
}

}  // namespace zorvane
