#include "codec/ref_number.h"

#include <type_traits>

#include "codec/hex_digits.h"

namespace zorvane {
namespace {

// Value of the hexadecimal digit `c` (a byte or a UTF-16 unit), or -1.
int HexDigit(std::uint32_t c) { return c < kHexValues.size() ? kHexValues[c] : -1; }

// One grammar for UTF-16 units and bytes, so the two overloads cannot drift apart.
template <typename CharT>
std::optional<std::int32_t> Parse(std::basic_string_view<CharT> text) {
  using Unsigned = std::make_unsigned_t<CharT>;
  const std::size_t size = text.size();
  // Widening first keeps bytes >= 0x80 from turning into negative values that could alias ASCII.
  auto at = [&](std::size_t k) -> std::uint32_t { return static_cast<Unsigned>(text[k]); };

  if (size == 0) return std::nullopt;
  std::size_t k = 0;
  while (k < size && at(k) == ' ') ++k;
  bool negative = false;
  if (k < size && (at(k) == '+' || at(k) == '-')) {
    negative = at(k) == '-';
    ++k;
  }

  std::uint32_t value = 0;
  const bool hex =
      k < size && (at(k) == '$' || at(k) == 'x' || at(k) == 'X' ||
                   (at(k) == '0' && k + 1 < size && (at(k + 1) == 'x' || at(k + 1) == 'X')));
  if (hex) {
    k += at(k) == '0' ? 2 : 1;
    if (k == size) return std::nullopt;
    for (; k < size; ++k) {
      const int digit = HexDigit(at(k));
      if (digit < 0 || value > 0x0FFFFFFF) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
  } else {
    if (k == size) return std::nullopt;
    for (; k < size; ++k) {
      const std::uint32_t c = at(k);
      if (c < '0' || c > '9' || value > 0x0CCCCCCC) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  }
  // Unsigned negation and the modular conversion are well defined even for 0x80000000.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> ParseRefNumber(std::u16string_view text) { return Parse(text); }

std::optional<std::int32_t> ParseRefNumber(std::string_view text) { return Parse(text); }

}  // namespace zorvane
