// A document's text: its bytes checked as UTF-8, and its line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/utf8.h"

namespace zorvane {

/// The UTF-8 byte-order mark, which every rewritten document begins with.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The first CR or LF in `text` at or after `from`, or the size of the text.
std::size_t FindLineEnd(std::string_view text, std::size_t from);

/// Writes `utf8` at `out` with every line end (CR, LF, CR LF) made CR LF,
/// at most twice its size; returns the end of what it wrote. Does not end an
/// unended last line.
char* WriteWithCrLf(std::string_view utf8, char* out);

/// WriteWithCrLf appending to `out`.
void AppendWithCrLf(std::string_view utf8, std::string& out);

/// The text of a document's bytes: what follows an optional leading EF BB BF,
/// which must be valid UTF-8. Throws RewriteError (kOpen) naming `name` and
/// the file offset of the first invalid byte otherwise.
std::string_view DocumentText(std::string_view bytes, std::string_view name);

/// DocumentText of bytes whose UTF-8 was checked as they were read.
std::string_view DocumentText(const CheckedBytes& input, std::string_view name);

}  // namespace zorvane
