// ParseRefNumber on arbitrary text and bytes against the grammar read with
// unbounded values; the two overloads agree.
#include <cstdint>
#include <string>

#include "codec/ref_number.h"
#include "tests/fuzz/fuzz_support.h"

namespace zorvane::fuzz {
namespace {

std::u16string Show(std::optional<std::int32_t> value) {
  const std::string text = value ? std::to_string(*value) : "fails";
  return {text.begin(), text.end()};
}

}  // namespace

void CheckText(const std::u16string& text) {
  const auto value = ParseRefNumber(std::u16string_view(text));
  const auto expected = ModelParseRefNumber(text);
  FUZZ_CHECK(value == expected, text, Show(value));

  // The byte overload reads the same grammar; units past a byte cannot be
  // handed to it, and bytes at or above 0x80 must fail like any other.
  std::string bytes;
  for (const char16_t c : text) {
    if (c > 0xFF) return;
    bytes.push_back(static_cast<char>(c));
  }
  FUZZ_CHECK(ParseRefNumber(std::string_view(bytes)) == expected, text,
             Show(ParseRefNumber(std::string_view(bytes))));
}

}  // namespace zorvane::fuzz
