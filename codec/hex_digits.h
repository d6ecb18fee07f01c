// Hexadecimal digits read a byte at a time, for the decoder's fast paths.
#pragma once

#include <array>

namespace zorvane {

/// The value of each byte as a hexadecimal digit (0-9, A-F, a-f), or -1.
inline constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<signed char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<signed char>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<signed char>(c - 'a' + 10);
  return table;
}();

}  // namespace zorvane
