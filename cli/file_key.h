// What the command line asks of a PATH before the walk (whether two PATHs
// name one file: platform/file_key.h): per platform in
// file_key_posix.cc and file_key_windows.cc.
#pragma once

#include <filesystem>

namespace zorvane {

/// Whether `path` is a folder (or a link to one). Throws RewriteError (kOpen)
/// when it does not exist or cannot be looked at.
bool IsFolder(const std::filesystem::path& path);

}  // namespace zorvane
