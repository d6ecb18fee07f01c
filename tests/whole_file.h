// Whole files read and replaced in one call, for tests and the literal model.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

/// Reads a regular file whole (see FileContents). Throws RewriteError (kOpen).
std::string ReadFileBytes(const std::filesystem::path& path);

/// Replaces the contents of `path` with `head` followed by `body` (see
/// FileReplacement), without a check of what it held. Throws RewriteError
/// kCreate or kWrite; the original is then untouched and no temporary file
/// is left.
void ReplaceFileContents(const std::filesystem::path& path, std::string_view head,
                         std::string_view body);

}  // namespace zorvane
