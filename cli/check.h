// --check: telling whether documents are already in the form a command produces.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "document/unencoded_lines.h"
#include "rewrite/rewrite.h"

namespace zorvane {

/// Whether `bytes` are already the document `command` produces. Decoded form:
/// decoding gives the bytes back. Encoded form: encoding the decoded document
/// gives the bytes back; encoding alone cannot tell, as a second encode
/// escapes the ampersands of the first. Either form has a byte-order mark and
/// CR LF line ends. The rewrite is compared piece by piece as it is made:
/// besides `bytes`, the decoded form holds pieces only, the encoded form the
/// decoded document once. Throws RewriteError (kOpen) naming `name` when
/// `bytes` are not valid UTF-8.
bool IsInForm(std::string_view bytes, Command command, std::string_view name);

/// Where `bytes` first differ from the document `command` produces (see
/// IsInForm): the offset of the first byte that differs, or of the end of
/// the shorter of the two; nullopt when they are the same.
std::optional<std::size_t> FirstDifference(std::string_view bytes, Command command,
                                           std::string_view name);

/// Where an offset of `bytes` lies, for a message of the form PATH:LINE:.
struct LineAt {
  std::size_t number = 1;  ///< from 1; CR LF, LF and CR each end a line
  /// The line, without its line end or a byte-order mark; a longer one cut
  /// at a character's start after kShownLineBytes, ending in "…".
  std::string text;
};
inline constexpr std::size_t kShownLineBytes = 120;
LineAt LineOf(std::string_view bytes, std::size_t offset);

/// For encode: the lines that encoding `bytes` leaves characters above
/// U+007F on inside an XML CDATA section (see UnencodedLines), as the
/// rewrite would tell them. `in_form`: `bytes` are encode's form already
/// (IsInForm), whose lines are the same, so they are not encoded again.
UnencodedLines UnencodedLinesOf(std::string_view bytes, bool in_form, std::string_view name);

/// Checks the files in order, calling `report` for each one not in the form
/// `command` produces with the first line that differs, and returns how many
/// were reported; for encode, then calls `unencoded` for each file whose
/// encoding leaves lines with characters above U+007F inside a section,
/// whether it is in form or not (it counts for nothing). Writes nothing.
/// The first file that cannot be read, is not valid UTF-8 or does not fit in
/// memory ends the check with its RewriteError (kOpen).
std::size_t CheckFiles(
    std::span<const std::filesystem::path> paths, Command command,
    const std::function<void(const std::filesystem::path&, const LineAt&)>& report,
    const RewriteProgress& progress = {},
    const std::function<void(const std::filesystem::path&, const UnencodedLines&)>& unencoded = {});

}  // namespace zorvane
