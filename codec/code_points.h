// Surrogates and scalar values, for numbers read from references.
#pragma once

#include <cstdint>

namespace zorvane {

/// Whether `v` is a high (leading) surrogate, as a UTF-16 unit or a number.
constexpr bool IsHighSurrogate(std::int32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
/// Whether `v` is a low (trailing) surrogate, as a UTF-16 unit or a number.
constexpr bool IsLowSurrogate(std::int32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }
/// Whether `v` is a Unicode scalar value: a code point, not a surrogate.
constexpr bool IsScalarValue(std::int32_t v) {
  return v >= 0 && v <= 0x10FFFF && !IsHighSurrogate(v) && !IsLowSurrogate(v);
}

}  // namespace zorvane
