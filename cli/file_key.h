// What the command line asks of a PATH before the walk: per platform in
// file_key_posix.cc and file_key_windows.cc.
#pragma once

#include <filesystem>

namespace zorvane {

/// Whether `path` is a folder (or a link to one). Throws RewriteError (kOpen)
/// when it does not exist or cannot be looked at.
bool IsFolder(const std::filesystem::path& path);

/// What tells whether two paths name one file: the path with its links
/// resolved, compared as the system compares names.
std::filesystem::path FileKey(const std::filesystem::path& path);

}  // namespace zorvane
