// UTF-8 validation and conversion between UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

/// Returns the offset of the first byte of the first sequence in `bytes` that
/// is not well-formed UTF-8 (a stray continuation byte, a truncated sequence,
/// an overlong form, an encoded surrogate, a value above U+10FFFF, the bytes
/// C0, C1, F5-FF), or nullopt when all of `bytes` is valid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes);

/// Converts valid UTF-8 to UTF-16. Behaviour on invalid input is unspecified
/// (but memory-safe): validate first.
std::u16string Utf8ToUtf16(std::string_view utf8);

/// Converts UTF-16 to UTF-8, writing each unpaired surrogate as U+FFFD
/// (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view text);

/// Appends the UTF-8 form of code point `cp` (at most U+10FFFF) to `out`.
void AppendUtf8(char32_t cp, std::string& out);

}  // namespace zorvane
