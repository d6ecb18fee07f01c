// The encoder: CDATA contents to pure ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane {

/// The most bytes the encoder writes for one byte of its input ('"' gives
/// "&quot;").
inline constexpr std::size_t kEncodeMaxGrowth = 6;

/// Encodes the valid UTF-8 `in` as pure ASCII, written at `out`, which has
/// room for kEncodeMaxGrowth bytes per byte of `in`; returns the end of what
/// it wrote. '"', '&', '<' and '>' become "&quot;", "&amp;", "&lt;" and
/// "&gt;"; every character at or above U+0080 becomes "&#x" + its value in
/// upper-case hexadecimal without leading zeros + ";"; every other
/// character, U+0000 included, is kept. Makes no line end, so leaves
/// `line_end` alone. (The tests' text model restates this over UTF-16.)
char* EncodeNumericRefsInto(std::string_view in, char* out, bool& line_end);

/// EncodeNumericRefsInto appending to `out`.
void EncodeNumericRefsUtf8(std::string_view in, std::string& out);

}  // namespace zorvane
