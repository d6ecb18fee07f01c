// The decoder: named and numeric references back to characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

/// Decodes references in the valid UTF-8 `in`, reading it once from left to
/// right, written at `out`, which has room for in.size() bytes (no reference
/// is shorter than what it gives); returns the end of what it wrote, which is
/// valid UTF-8. What a reference gives is never read again ("&amp;lt;" gives
/// "&lt;"). Sets `line_end` when a reference gave CR or LF.
///
/// - "&amp;", "&lt;", "&gt;" and "&quot;", with A-Z in any case, give '&', '<',
///   '>' and '"'. Other names ("&apos;", "&nbsp;") are kept as they are.
/// - "&#" + digits + ";" (or + digits up to the end of the text) gives the code
///   point that ParseRefNumber reads from the digits, when that is a Unicode
///   scalar value. "&#0;" gives nothing. A high-surrogate reference directly
///   followed by a low-surrogate reference gives the one character of the
///   pair. Any other reference (not a number, above U+10FFFF, negative, a lone
///   surrogate) is kept as it stands.
/// - Every other character, U+0000 included, is kept. Never fails.
///
/// (The tests' text model restates this over UTF-16.)
char* DecodeNumericRefsInto(std::string_view in, char* out, bool& line_end);

/// DecodeNumericRefsInto appending to `out`.
void DecodeNumericRefsUtf8(std::string_view in, std::string& out);

/// A place in the valid UTF-8 `in`, at most `limit` and above 0, where it can
/// be cut so that decoding the two parts one after the other gives the
/// decoding of the whole: no reference, nor a pair of surrogate references,
/// spans it, and it parts no character; between two references that follow
/// one another directly is such a place, unless they make one surrogate pair
/// or the first gives CR (so that CR and LF made from references stay in one
/// part, to become one line end). Inside a run of characters that a number
/// may hold (hex digits, spaces, signs) is such a place unless "&#" starts
/// the run. Looks only a little below `limit`; returns 0 when there is no
/// such place there. Linear in `limit` at most.
std::size_t DecodeCutBefore(std::string_view in, std::size_t limit);

/// Decodes one content given in pieces of any size, giving the bytes that
/// DecodeNumericRefsUtf8 gives for the whole. Only what a piece's end leaves
/// undecided is held back: a name or a number cut short, or a reference to a
/// high surrogate that waits for its low half, at most two references, whose
/// runs of leading blanks and zeros are counted rather than kept. Its memory
/// does not grow with the content, whatever the content holds.
class DecodeCarry {
 public:
  /// The most bytes a call appends beyond the decoding of the bytes it takes.
  static constexpr std::size_t kOutputStep = std::size_t{64} << 10;

  /// Takes bytes from the start of `in`, the content's next bytes (valid
  /// UTF-8; a character cut at its end is left for the next call unless
  /// `last`), and appends what they decide to `out`. Returns how many bytes
  /// it took. With `last`, `in` is the rest of the content. Call again with
  /// what was not taken (and more) until a call takes nothing and appends
  /// nothing.
  std::size_t Feed(std::string_view in, bool last, std::string& out);

 private:
  struct Run {
    char c;
    std::uint64_t count;
  };
  void Hold(std::string_view text);
  std::size_t TakeOne(std::string_view in);
  std::string Held() const;
  void Decide(bool at_end);
  void MoveOut(std::size_t kept, bool as_text);
  void Give(std::string& out, std::size_t until);

  std::vector<Run> held_;     // the undecided text, one entry per run of a byte
  std::vector<Run> decided_;  // bytes decided and not yet appended, in order
  std::size_t given_ = 0;     // entries of decided_ appended
};

}  // namespace zorvane
