// Shared pieces of the fuzz targets: turning fuzz bytes into texts, and slow
// literal models of the codec to compare the real code with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/simd_level.h"

namespace zorvane::fuzz {

/// Prints `what` (and the values, escaped) and aborts, which libFuzzer reports
/// as a crash with the input saved.
[[noreturn]] void Fail(std::string_view what, std::u16string_view a = {},
                       std::u16string_view b = {});
[[noreturn]] void FailBytes(std::string_view what, std::string_view a, std::string_view b = {});

#define FUZZ_CHECK(cond, ...)                                                              \
  do {                                                                                     \
    if (!(cond)) ::zorvane::fuzz::Fail("check failed: " #cond __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
#define FUZZ_CHECK_BYTES(cond, ...)                                                             \
  do {                                                                                          \
    if (!(cond)) ::zorvane::fuzz::FailBytes("check failed: " #cond __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

/// Runs `check` once with each vector form of the scanning kernels that this
/// machine supports forced, then restores the form in use. Checks compare
/// what they compute there with what the scalar form computes.
template <class Check>
void ForEachVectorLevel(const Check& check) {
  const SimdLevel initial = ActiveSimdLevel();
  for (const SimdLevel level : SupportedSimdLevels()) {
    if (level == SimdLevel::kScalar) continue;
    ForceSimdLevel(level);
    check(level);
  }
  ForceSimdLevel(initial);
}

/// Runs `compute` with the scalar form forced, then restores the form in use.
template <class Compute>
auto WithScalarLevel(const Compute& compute) {
  const SimdLevel initial = ActiveSimdLevel();
  ForceSimdLevel(SimdLevel::kScalar);
  auto result = compute();
  ForceSimdLevel(initial);
  return result;
}

/// The texts a fuzz input stands for: its bytes as UTF-16LE code units, and
/// its bytes as UTF-8 when they are valid UTF-8, or else widened one byte to
/// one unit (so that short ASCII inputs reach the reference syntax quickly).
std::vector<std::u16string> TextsFromBytes(const std::uint8_t* data, std::size_t size);

/// The property check of a fuzz target over text, defined by that target;
/// fuzz_text_main.cc runs it on every text TextsFromBytes makes of an input.
void CheckText(const std::u16string& text);

/// The text without its unpaired surrogates.
std::u16string DropUnpaired(std::u16string_view text);
bool HasUnpaired(std::u16string_view text);

/// Well-formed UTF-8 after the table of well-formed byte sequences: the
/// offset of the first byte of the first ill-formed sequence, if any.
std::optional<std::size_t> ModelFindInvalidUtf8(std::string_view bytes);
/// Valid UTF-8 to UTF-16, code point by code point.
std::u16string ModelUtf8ToUtf16(std::string_view utf8);
/// UTF-16 (without unpaired surrogates) to UTF-8.
std::string ModelUtf16ToUtf8(std::u16string_view text);

/// The number grammar of numeric references, read with unbounded values.
std::optional<std::int32_t> ModelParseRefNumber(std::u16string_view text);
/// The encoder, code point by code point.
std::u16string ModelEncode(std::u16string_view text);
/// The decoder, step by step over code points.
std::u16string ModelDecode(std::u16string_view text);

}  // namespace zorvane::fuzz
