// UTF-8 validation and conversion between UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

/// Returns the offset of the first byte of the first sequence in `bytes` that
/// is not well-formed UTF-8 (a stray continuation byte, a truncated sequence,
/// an overlong form, an encoded surrogate, a value above U+10FFFF, the bytes
/// C0, C1, F5-FF), or nullopt when all of `bytes` is valid.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes);

/// How many bytes at the start of `bytes` end on a whole sequence: all of
/// them, but for a sequence that the end cuts short (its lead byte among
/// the last three, wanting more bytes than follow it). For input that
/// arrives in pieces: the rest waits for the next one.
std::size_t WholeUtf8Prefix(std::string_view bytes);

/// UTF-8 checked piece by piece while it is read into one buffer, so that
/// each piece is checked while it is still in the cache, instead of in a
/// second pass over the whole. Gives what FindInvalidUtf8 gives for the
/// whole, wherever the pieces end (a character cut by a piece's end is
/// checked once the rest has arrived).
class Utf8Check {
 public:
  /// The first `filled` bytes of `data` have arrived. `data` may move
  /// between calls (a buffer that grew), but its bytes stay and `filled`
  /// never shrinks.
  void Arrived(const char* data, std::size_t filled);
  /// All `size` bytes have arrived; what FindInvalidUtf8 gives for them.
  std::optional<std::size_t> Finish(const char* data, std::size_t size);

 private:
  // Checks data[checked_, end), which ends with a whole character or the input.
  void CheckUpTo(const char* data, std::size_t end);

  std::size_t checked_ = 0;  // bytes before this are valid whole characters
  std::optional<std::size_t> invalid_;
};

/// Bytes and what is known of their UTF-8: the offset of the first invalid
/// byte (as FindInvalidUtf8 gives it), or nullopt when all are valid.
struct CheckedBytes {
  std::string_view bytes;
  std::optional<std::size_t> first_invalid;
};

/// Converts valid UTF-8 to UTF-16. Behaviour on invalid input is unspecified
/// (but memory-safe): validate first.
std::u16string Utf8ToUtf16(std::string_view utf8);

/// Converts UTF-16 to UTF-8, writing each unpaired surrogate as U+FFFD
/// (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view text);

/// Appends the UTF-8 form of code point `cp` (at most U+10FFFF) to `out`.
void AppendUtf8(char32_t cp, std::string& out);

/// The start of the character that holds byte `at` of the UTF-8 `text`: `at`
/// moved back over continuation bytes, but not below `floor`. `at` itself
/// when it is the size of the text.
inline std::size_t CharacterStart(std::string_view text, std::size_t at, std::size_t floor = 0) {
  while (at > floor && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

/// Appends to `out` what `write(p)` writes at `p`, given room for `most`
/// bytes there; `write` returns the end of what it wrote. (The room is
/// zero-filled first: for callers off the hot paths.)
template <class Write>
void AppendWritten(std::string& out, std::size_t most, const Write& write) {
  const std::size_t mark = out.size();
  out.resize(mark + most);
  const char* const end = write(out.data() + mark);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace zorvane
