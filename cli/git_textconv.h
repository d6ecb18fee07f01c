// git-textconv: the diff driver's textconv where the filter is set.
#pragma once

#include <string>

namespace zorvane {

/// Writes the file at `path` (UTF-8) to standard output as it is, and
/// returns the exit status. git hands the textconv each side of a diff as
/// it checks it out, that is already decoded by the filter: decoding it again
/// would hide a file stored encoded twice. Throws std::runtime_error, with
/// the message for the user, when the file cannot be read; RewriteError
/// when standard output cannot be written.
int RunGitTextconv(const std::string& path);

}  // namespace zorvane
