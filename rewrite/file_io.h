// Reading and safely replacing whole files: the operating-system part of the
// rewrite. file_io_posix.cc implements it for POSIX systems.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

/// Reads a regular file whole. Throws RewriteError (kOpen) when it cannot be
/// opened or read, is not a regular file (a folder, FIFO or device), or does
/// not fit in memory.
std::string ReadFileBytes(const std::filesystem::path& path);

/// Replaces the contents of `path` with `head` followed by `body`, so that the
/// file is at every moment either the old one or the new one whole: the bytes
/// go to a new temporary file in the same folder, which is flushed to disk and
/// renamed over the file, and the folder is flushed. A symbolic link is
/// followed (its target is replaced, the link stays). The new file keeps the
/// old one's permission bits, and its owner and group where allowed.
///
/// Throws RewriteError kCreate when the file may not be written by this
/// process or the temporary file cannot be made, kWrite when writing fails
/// (disk full, file-size limit); the original is then untouched and the
/// temporary file removed.
void ReplaceFile(const std::filesystem::path& path, std::string_view head, std::string_view body);

}  // namespace zorvane
