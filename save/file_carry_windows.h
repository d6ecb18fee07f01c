// What the Windows save's new file takes from the original before it is
// written, as a rename does not carry it: the security descriptor, the
// attributes, the creation time, encryption (EFS), compression and the
// alternate data streams. What cannot be kept is refused, never dropped.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_handle_windows.h"
#include "signals/interrupt.h"

namespace zorvane {

/// The new file of a replacement, made under a temporary name beside its
/// target, open for writing and shared with no one (while it is open, no
/// other save takes it for stale), and marked to be deleted on close
/// (DeleteOnClose).
struct TemporaryFile {
  UniqueHandle file;
  std::wstring name;
};

/// Makes the new file for `target` (a \\?\ path), with the security
/// descriptor of `original` (none for a new file) and encrypted from its
/// creation where the original's `attributes` say it is. `noted` names it
/// from before it exists, for an interrupt to remove. Adds to `notices` what
/// the user must be told (an owner that could not be kept). Throws
/// RewriteError kCreate for `path`.
TemporaryFile CreateTemporaryLike(const std::filesystem::path& path, const std::wstring& target,
                                  HANDLE original, DWORD attributes, NotedTemporaryFile& noted,
                                  std::vector<std::string>& notices);

/// Gives `made`, named `made_name`, the rest of what `original` (at
/// `target`, described by `info`) carries: the check that encryption was
/// kept, compression, attributes, creation time, alternate data streams.
/// Throws RewriteError kCreate for `path`.
void CarryOver(const std::filesystem::path& path, HANDLE original,
               const BY_HANDLE_FILE_INFORMATION& info, const std::wstring& target, HANDLE made,
               const std::wstring& made_name);

}  // namespace zorvane
