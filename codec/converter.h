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

/// A pure function from text to text that does not fail. `text` defines the
/// result; `utf8`, when set, must give the UTF-8 form of the same result
/// directly from valid UTF-8 and is what Convert uses, for speed.
///
/// The rest describes the converter to the rewrite, which streams long
/// contents in slices and normalises line ends only where they can appear.
struct Converter {
  std::u16string (*text)(std::u16string_view) = nullptr;
  void (*utf8)(std::string_view in, std::string& out) = nullptr;
  /// At most this many output bytes per input byte (a hint for reserving).
  std::size_t max_growth = 4;
  /// Where a content may be cut at or below `limit` so that converting the
  /// two parts one after the other gives the same bytes as converting it
  /// whole, the first part not empty; 0 when no such cut is known. Null:
  /// never cut.
  std::size_t (*cut_before)(std::string_view content, std::size_t limit) = nullptr;
  /// Whether the output can hold CR or LF although the content holds none.
  bool may_make_line_ends = true;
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

inline constexpr Converter kEncodeNumericRefs{&EncodeNumericRefs, &EncodeNumericRefsUtf8,
                                              /*max_growth=*/6, &EncodeCutBefore,
                                              /*may_make_line_ends=*/false};
inline constexpr Converter kDecodeNumericRefs{&DecodeNumericRefs,
                                              &DecodeNumericRefsUtf8,
                                              /*max_growth=*/1,
                                              &DecodeCutBefore,
                                              /*may_make_line_ends=*/true,
                                              &MakeDecodeCarry};

}  // namespace zorvane
