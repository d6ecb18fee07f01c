// The lines of an encoded document that keep characters above U+007F inside
// an XML CDATA section, which the line-bound section search left as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

/// Why a line keeps such characters.
enum class UnencodedReason : std::uint8_t {
  /// The section holds a "]" before them on the line: what is converted
  /// ends at the first "]" (`<![CDATA[配列[0]は値]]>` keeps "は値").
  kAfterBracket,
  /// The section goes on over more than one line: what is converted ends at
  /// the line's end.
  kSpansLines,
  /// The section holds a character that the search takes for a line's end
  /// (VT, FF, U+0085, U+2028, U+2029), so nothing of it is converted.
  kLineSeparator,
};

struct UnencodedLine {
  std::uint64_t number = 0;  ///< from 1
  UnencodedReason reason = UnencodedReason::kAfterBracket;
  friend bool operator==(const UnencodedLine&, const UnencodedLine&) = default;
};

/// Watches the bytes of an encoded document as they are written, in pieces
/// cut anywhere, and notes each line where a byte above 0x7F stands inside
/// an XML CDATA section: from "<![CDATA[" to the next "]]>", over as many
/// lines as it takes. A line is noted once, with the reason of its first
/// such byte; lines are counted by LF, as the rewrite ends every line with
/// CR LF. Memory stays the same whatever the document: the first
/// kNamedLines lines are kept, the others only counted.
class UnencodedLines {
 public:
  static constexpr std::size_t kNamedLines = 10;

  /// The next bytes of the document.
  void Feed(std::string_view bytes);
  /// The document has ended; a section still open ends with it.
  void Finish();

  /// The first kNamedLines lines noted, in order.
  const std::vector<UnencodedLine>& lines() const { return lines_; }
  /// How many lines were noted.
  std::uint64_t count() const { return count_; }

  /// What the user is told: "NAME:LINE: reason" for each line kept, then,
  /// when there were more, one line saying how many more.
  std::vector<std::string> Notices(std::string_view name) const;

 private:
  void Note(std::uint64_t line, UnencodedReason reason);
  char ByteAt(std::string_view piece, std::ptrdiff_t k) const;
  void CountLinesTo(std::string_view piece, std::size_t to);

  std::vector<UnencodedLine> lines_;
  std::uint64_t count_ = 0;
  std::array<char, 8> tail_{};  // the last bytes before the piece fed
  std::uint64_t line_ = 1;      // the line of the piece's byte counted_
  // Where line_ was counted to in the piece; within a section, no LF stands
  // between it and where the scan is.
  std::size_t counted_ = 0;
  bool inside_ = false;             // within a section
  std::uint64_t section_line_ = 0;  // the line the section began on
  bool bracket_ = false;            // a "]" in the section on the current line
  bool pending_ = false;  // the current line holds such a byte; why depends on the line's end
  UnencodedReason pending_reason_ = UnencodedReason::kAfterBracket;
  std::uint64_t done_line_ = 0;  // the last line noted or pending
};

/// The reason as the user is told it.
std::string_view UnencodedReasonText(UnencodedReason reason);

}  // namespace zorvane
