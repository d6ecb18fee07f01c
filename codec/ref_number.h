// The number grammar of numeric character references.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvane {

/// Parses the digits of a numeric reference (the text between "&#" and ";").
///
/// Grammar: leading U+0020 spaces; an optional "+" or "-"; then either a
/// hexadecimal number introduced by "$", "x", "X", "0x" or "0X" with at least
/// one hex digit, or a decimal number with at least one digit. Nothing else may
/// follow. Hexadecimal values are 32 bits and may set the top bit (so "xFFFFFFFF"
/// is -1); decimal values must fit a signed 32-bit integer ("-2147483648" is
/// the lowest). "-" negates.
///
/// Returns the value, or nullopt when the whole text is not such a number
/// (empty text, a trailing space, a second sign, a space after the sign,
/// an overflow, any other character).
std::optional<std::int32_t> ParseRefNumber(std::u16string_view text);

/// The same grammar over ASCII bytes; any byte outside it fails.
std::optional<std::int32_t> ParseRefNumber(std::string_view text);

}  // namespace zorvane
