// Every vector form of the scanning kernels must give what the scalar form
// gives, on inputs that put the bytes each kernel looks for at and around
// every 16- and 32-byte block boundary and at the ends of the input.
#include "codec/scan_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/simd_level.h"
#include "codec/utf8.h"

namespace zorvane {
namespace {

// `pieces`, and references whose digits hold a byte a row or a column off
// the hex digits' ranges (or a two-byte character), after none to three good
// ones so that the bad one stands in each lane of a block of four, and runs
// of good references of all the letters' cases and around U+0800 and the
// surrogates.
std::vector<std::string> WithHexNeighbours(std::vector<std::string> pieces) {
  std::vector<std::string> digits;
  for (const char c : std::string_view("/:?@GHI`ghiPSVpsv#\x13")) digits.push_back({c, '2'});
  digits.emplace_back("\xC2\xB3");
  for (std::size_t k = 0; k < digits.size(); ++k) {
    std::string piece;
    for (std::size_t good = 0; good < k % 4; ++good) piece += "&#x3042;";
    pieces.push_back(piece + "&#x30" + digits[k] + ";&#x3042;");
  }
  pieces.emplace_back("&#x9fA0;&#xFa9F;&#xaF0B;&#x0800;&#x07FF;");
  pieces.emplace_back("&#xFFFF;&#xE000;&#xD7FF;&#xDFFF;&#x1000;");
  return pieces;
}

// Valid pieces: what each kernel stops at, and what it must step over.
const std::vector<std::string> kValidPieces = WithHexNeighbours({
    "&",
    "\"",
    "<",
    ">",
    "'",
    "\r",
    "\n",
    "\r\n",
    "\x0B",
    "\x0C",
    "\x09",
    "\x0E",
    std::string(1, '\0'),
    "\xC2\x85",      // NEL
    "\xE2\x80\xA8",  // LINE SEPARATOR
    "\xE2\x80\xA9",  // PARAGRAPH SEPARATOR
    "\xE2\x80\xA6",  // a lead of a terminator, but none
    "\xC2\xA0",      // likewise
    "[",
    "]",
    "CDATA[",
    "&#x3042;",
    "&#x3042;&#x30A2;",
    "&#12354;",
    "&amp;",
    "&LT;",
    "&#xD83D;&#xDE00;",
    "&#x41",
    "&#x00E9;",  // a four-digit reference below U+0800
    "&#xD800;",
    "&#x0000;",
    "&#X3042;",
    "&#x30a2;",
    "&#x304G;",
    "&#x3042",
    "\xE0\xA0\x80",      // U+0800, three hex digits
    "\xE1\x80\x80",      // U+1000, the lowest with four
    "\xED\x9F\xBF",      // U+D7FF
    "\xEE\x80\x80",      // U+E000
    "\xEF\xBF\xBF",      // U+FFFF
    "\xDF\xBF",          // U+07FF
    "\xF0\x90\x80\x80",  // U+10000
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
});

// Ill-formed pieces, for validation only.
const std::vector<std::string> kInvalidPieces = {
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xE0\x9F\xBF",
    "\xED\xA0\x80",
    "\xED\xBF\xBF",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF4\xA0\x80\x80",
    "\xF4\xBF\xBF\xBF",
    "\xF7\xBF\xBF\xBF",
    "\xF8\x88\x80\x80",
    "\xFF\x80\x80\x80",
    "\xF5\x80\x80\x80",
    "\xF8",
    "\xFF",
    "\xC3",
    "\xE3\x81",
    "\xF0\x9F\x98",
    "\xE3\x41\x82",
    "\xC3\xC3",
    "\xE3\x81\x82\x82",
};

// Runs of characters of one UTF-8 length, so that a piece put into them
// shifts every later character across the block boundaries.
const std::vector<std::string> kFillers = {
    std::string(150, 'a'),
    [] {
      std::string s;
      while (s.size() < 150) s += "\xE3\x81\x82";  // あ
      return s;
    }(),
    [] {
      std::string s;
      while (s.size() < 150) s += "\xE6\xBC\xA2\xE5\xAD\x97 ";  // 漢字 and a blank
      return s;
    }(),
    [] {
      std::string s;
      while (s.size() < 150) s += "\xC3\xA9";  // é
      return s;
    }(),
    [] {
      // Three-byte characters of four hex digits whose digits take every value.
      std::string s;
      for (char32_t k = 0; s.size() < 150; ++k) {
        char bytes[4];
        s.append(bytes, WriteUtf8(((1 + k % 12) << 12) | ((k * 0x5A7) & 0xFFF), bytes));
      }
      return s;
    }(),
    [] {
      std::string s;
      while (s.size() < 150) s += "\xF0\x9F\x98\x80";  // 😀
      return s;
    }(),
};

std::size_t CharStart(const std::string& s, std::size_t at) {
  while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Each piece put at every position of every filler (at a character boundary
// when `valid`, anywhere otherwise), the result cut to a few lengths so that
// the piece also stands at the very end.
std::vector<std::string> PlantedInputs(const std::vector<std::string>& pieces, bool valid) {
  std::vector<std::string> inputs;
  for (const std::string& filler : kFillers) {
    for (const std::string& piece : pieces) {
      for (std::size_t at = 0; at <= 100; ++at) {
        const std::size_t put = valid ? CharStart(filler, at) : at;
        if (valid && put != at) continue;
        std::string input = filler.substr(0, put) + piece + filler.substr(put);
        for (const std::size_t length : {put + piece.size(), input.size()}) {
          std::string cut = input.substr(0, length);
          if (valid) cut.resize(CharStart(cut + 'x', cut.size()));
          inputs.push_back(cut);
        }
      }
    }
  }
  return inputs;
}

// Random strings of the valid pieces and filler characters, of all lengths up
// to a few blocks.
std::vector<std::string> RandomInputs(std::uint32_t seed, int count, bool with_invalid) {
  std::mt19937 random(seed);
  static const std::vector<std::string> kChars = {"a",
                                                  "Z",
                                                  " ",
                                                  "0",
                                                  ";",
                                                  "#",
                                                  "x",
                                                  "\xE3\x81\x82",
                                                  "\xE6\xBC\xA2",
                                                  "\xC3\xA9",
                                                  "\xF0\x9F\x98\x80"};
  std::vector<std::string> inputs;
  for (int round = 0; round < count; ++round) {
    std::string input;
    const std::size_t length = random() % 200;
    while (input.size() < length) {
      const auto pick = random() % 100;
      if (pick < 60) {
        input += kChars[random() % kChars.size()];
      } else if (pick < 97 || !with_invalid) {
        input += kValidPieces[random() % kValidPieces.size()];
      } else {
        input += kInvalidPieces[random() % kInvalidPieces.size()];
      }
    }
    inputs.push_back(input);
  }
  return inputs;
}

std::vector<std::string> ValidInputs() {
  std::vector<std::string> inputs = PlantedInputs(kValidPieces, true);
  for (std::string& input : RandomInputs(1216, 3000, false)) inputs.push_back(std::move(input));
  return inputs;
}

std::vector<std::string> AnyInputs() {
  std::vector<std::string> inputs = ValidInputs();
  for (std::string& input : PlantedInputs(kInvalidPieces, false))
    inputs.push_back(std::move(input));
  for (std::string& input : RandomInputs(1217, 3000, true)) inputs.push_back(std::move(input));
  return inputs;
}

// The vector levels this machine runs; restores the level in use afterwards.
class ScanFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SimdLevel level : SupportedSimdLevels())
      if (level != SimdLevel::kScalar) levels_.push_back(level);
    if (levels_.empty()) GTEST_SKIP() << "no vector form on this machine";
  }
  void TearDown() override { ForceSimdLevel(initial_); }

  const std::vector<SimdLevel>& levels() const { return levels_; }

 private:
  SimdLevel initial_ = ActiveSimdLevel();
  std::vector<SimdLevel> levels_;
};

// Where the kernels are asked to start and to stop within an input.
std::vector<std::pair<std::size_t, std::size_t>> Ranges(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const std::size_t from : {std::size_t{0}, std::size_t{3}, n / 2})
    for (const std::size_t to : {n, from + 17, from + 33})
      if (from <= to && to <= n) ranges.emplace_back(from, to);
  return ranges;
}

// What a copying kernel wrote, and the sentinels beyond its bound untouched.
struct Copy {
  std::size_t stop;
  std::string written;
  bool within_bound;
  friend bool operator==(const Copy&, const Copy&) = default;
};

template <class Kernel>
Copy RunCopy(Kernel kernel, const std::string& s, std::size_t from, std::size_t to,
             std::size_t bound_per_byte) {
  const std::size_t bound = bound_per_byte * (to - from);
  std::string out(bound + 80, '\x7F');
  char* p = out.data();
  const std::size_t stop = kernel(s.data(), from, to, p);
  const auto length = static_cast<std::size_t>(p - out.data());
  return {stop, out.substr(0, length),
          out.find_first_not_of('\x7F', bound) == std::string::npos && length <= bound};
}

TEST_F(ScanFormsTest, KernelsAgreeWithScalar) {
  const ScanKernels& scalar = kScalarScanKernels;
  const std::vector<std::string> inputs = AnyInputs();
  for (const SimdLevel level : levels()) {
    const ScanKernels& vector = *ScanKernelsFor(level);
    SCOPED_TRACE(std::string(SimdLevelName(level)));
    for (const std::string& s : inputs) {
      const std::size_t n = s.size();
      ASSERT_EQ(vector.find_invalid_utf8(s.data(), n), scalar.find_invalid_utf8(s.data(), n))
          << ::testing::PrintToString(s);
      for (const auto& [from, to] : Ranges(n)) {
        // Said only when a check fails: printing the input for every range
        // would cost more than the checks.
        const auto where = [&, from = from, to = to] {
          return ::testing::PrintToString(s) + " from " + std::to_string(from) + " to " +
                 std::to_string(to);
        };
        for (const char c : {'[', ']', '&'})
          ASSERT_EQ(vector.find_byte(s.data(), from, to, c),
                    scalar.find_byte(s.data(), from, to, c))
              << where();
        ASSERT_EQ(vector.find_cr_or_lf(s.data(), from, to),
                  scalar.find_cr_or_lf(s.data(), from, to))
            << where();
        ASSERT_EQ(vector.find_terminator_lead(s.data(), from, to),
                  scalar.find_terminator_lead(s.data(), from, to))
            << where();
        const Copy kept = RunCopy(vector.copy_kept, s, from, to, 6);
        ASSERT_EQ(kept, RunCopy(scalar.copy_kept, s, from, to, 6)) << where();
        ASSERT_TRUE(kept.within_bound) << where();
        const Copy wide = RunCopy(vector.encode_wide_run, s, from, to, 6);
        ASSERT_EQ(wide, RunCopy(scalar.encode_wide_run, s, from, to, 6)) << where();
        ASSERT_TRUE(wide.within_bound) << where();
        const Copy to_amp = RunCopy(vector.copy_to_ampersand, s, from, to, 1);
        ASSERT_EQ(to_amp, RunCopy(scalar.copy_to_ampersand, s, from, to, 1)) << where();
        ASSERT_TRUE(to_amp.within_bound) << where();
        const Copy refs = RunCopy(vector.decode_hex_run, s, from, to, 1);
        ASSERT_EQ(refs, RunCopy(scalar.decode_hex_run, s, from, to, 1)) << where();
        ASSERT_TRUE(refs.within_bound) << where();
      }
    }
  }
}

// Validation is exact on long inputs too: one bad byte anywhere in a
// few kilobytes of text, and the offset reported is the same.
TEST_F(ScanFormsTest, ValidationReportsTheSameOffsetInLongText) {
  std::mt19937 random(1218);
  std::string text;
  while (text.size() < 4096) {
    const std::string& filler = kFillers[random() % kFillers.size()];
    text += filler.substr(0, CharStart(filler, 60)) + "\n";
  }
  for (const SimdLevel level : levels()) {
    SCOPED_TRACE(std::string(SimdLevelName(level)));
    for (int round = 0; round < 2000; ++round) {
      std::string bad = text;
      const std::string& piece = kInvalidPieces[random() % kInvalidPieces.size()];
      bad.insert(CharStart(bad, random() % bad.size()), piece);
      ASSERT_TRUE(ForceSimdLevel(SimdLevel::kScalar));
      const auto expected = FindInvalidUtf8(bad);
      ASSERT_TRUE(expected.has_value());
      ASSERT_TRUE(ForceSimdLevel(level));
      ASSERT_EQ(FindInvalidUtf8(bad), expected);
      ASSERT_EQ(FindInvalidUtf8(text), std::nullopt);
    }
  }
}

// The encoder and the decoder give the same bytes at every level, on
// contents and on their encoded forms.
TEST_F(ScanFormsTest, EncoderAndDecoderAgreeWithScalar) {
  std::vector<std::string> inputs = ValidInputs();
  for (std::size_t k = 0, count = inputs.size(); k < count; ++k) {
    std::string encoded;
    EncodeNumericRefsUtf8(inputs[k], encoded);
    inputs.push_back(encoded);
  }
  std::vector<std::pair<std::string, std::string>> expected;
  ASSERT_TRUE(ForceSimdLevel(SimdLevel::kScalar));
  for (const std::string& in : inputs) {
    std::string encoded, decoded;
    EncodeNumericRefsUtf8(in, encoded);
    DecodeNumericRefsUtf8(in, decoded);
    expected.emplace_back(encoded, decoded);
  }
  for (const SimdLevel level : levels()) {
    SCOPED_TRACE(std::string(SimdLevelName(level)));
    ASSERT_TRUE(ForceSimdLevel(level));
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      std::string encoded = "x", decoded = "x";
      EncodeNumericRefsUtf8(inputs[k], encoded);
      DecodeNumericRefsUtf8(inputs[k], decoded);
      ASSERT_EQ(encoded, "x" + expected[k].first) << ::testing::PrintToString(inputs[k]);
      ASSERT_EQ(decoded, "x" + expected[k].second) << ::testing::PrintToString(inputs[k]);
    }
  }
}

TEST(SimdLevelTest, NamesAndForcing) {
  for (const SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2})
    EXPECT_EQ(ParseSimdLevel(SimdLevelName(level)), level);
  EXPECT_EQ(ParseSimdLevel("AVX2"), std::nullopt);
  EXPECT_EQ(SupportedSimdLevels().front(), SimdLevel::kScalar);

  const SimdLevel initial = ActiveSimdLevel();
  for (const SimdLevel level : SupportedSimdLevels()) {
    ASSERT_TRUE(ForceSimdLevel(level));
    EXPECT_EQ(ActiveSimdLevel(), level);
    EXPECT_EQ(&Scan(), ScanKernelsFor(level));
  }
  ForceSimdLevel(initial);
}

}  // namespace
}  // namespace zorvane
