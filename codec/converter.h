// A content converter: what the rewrite applies to each CDATA content.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "codec/decoder.h"
#include "codec/encoder.h"

namespace zorvane {

/// Converts one content given in pieces, holding back between them what a
/// piece's end leaves undecided, in memory that does not grow with the
/// content.
class ContentCarry {
 public:
  virtual ~ContentCarry() = default;
  /// As DecodeCarry::Feed.
  virtual std::size_t Feed(std::string_view in, bool last, std::string& out) = 0;
};

/// A pure function from valid UTF-8 to valid UTF-8 that does not fail, and
/// what the rewrite, which streams long contents in slices and normalises
/// line ends only where they can appear, needs to know of it.
struct Converter {
  /// Writes the converted form of the valid UTF-8 `in` at `out`, which has
  /// room for max_growth bytes per byte of `in`, and returns the end of what
  /// it wrote. Sets `line_end` when that holds CR or LF although `in` holds
  /// neither, and leaves it alone otherwise.
  char* (*utf8)(std::string_view in, char* out, bool& line_end) = nullptr;
  /// At most this many output bytes per input byte.
  std::size_t max_growth = 4;
  /// Where a content may be cut at or below `limit` so that converting the
  /// two parts one after the other gives the same bytes as converting it
  /// whole, the first part not empty; 0 when no such cut is known. Null:
  /// never cut.
  std::size_t (*cut_before)(std::string_view content, std::size_t limit) = nullptr;
  /// Makes a carry for a content with no cut in reach. Null: such a content
  /// is converted whole.
  std::unique_ptr<ContentCarry> (*carry)() = nullptr;

  /// Appends the converted form of the valid UTF-8 `in` to `out`.
  void Convert(std::string_view in, std::string& out) const;
};

/// Where the encoder may cut a content: between any two characters, since it
/// converts each on its own.
std::size_t EncodeCutBefore(std::string_view content, std::size_t limit);

/// A DecodeCarry for the rewrite.
std::unique_ptr<ContentCarry> MakeDecodeCarry();

inline constexpr Converter kEncodeNumericRefs{&EncodeNumericRefsInto, kEncodeMaxGrowth,
                                              &EncodeCutBefore};
inline constexpr Converter kDecodeNumericRefs{&DecodeNumericRefsInto, /*max_growth=*/1,
                                              &DecodeCutBefore, &MakeDecodeCarry};

}  // namespace zorvane
