// The encoder: CDATA contents to pure ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane {

/// Encodes text as pure ASCII: '"', '&', '<' and '>' become "&quot;", "&amp;",
/// "&lt;" and "&gt;"; every code point at or above U+0080 becomes "&#x" + its
/// value in upper-case hexadecimal without leading zeros + ";" (one reference
/// for a whole surrogate pair); every other character, U+0000 included, is
/// kept. Unpaired surrogates are dropped. Never fails.
std::u16string EncodeNumericRefs(std::u16string_view text);

/// The most bytes the encoder writes for one byte of its input ('"' gives
/// "&quot;").
inline constexpr std::size_t kEncodeMaxGrowth = 6;

/// The same conversion over UTF-8, written at `out`, which has room for
/// kEncodeMaxGrowth bytes per byte of `in`; returns the end of what it wrote.
/// `in` must be valid UTF-8 (it then holds no surrogates); the bytes written
/// are exactly the UTF-8 form of EncodeNumericRefs applied to the UTF-16
/// form of `in`. Makes no line end, so leaves `line_end` alone.
char* EncodeNumericRefsInto(std::string_view in, char* out, bool& line_end);

/// EncodeNumericRefsInto appending to `out`.
void EncodeNumericRefsUtf8(std::string_view in, std::string& out);

}  // namespace zorvane
