// Walking a folder for documents: folder_walk_posix.cc and
// folder_walk_windows.cc per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace zorvane {

/// Whether `path` names a document by its name: it ends with ".xml.php",
/// exactly on POSIX (names there are bytes, and "A.XML.PHP" is another
/// name), in any case on Windows (as the system matches names).
bool HasDocumentName(const std::filesystem::path& path);

/// Adds to `files` the regular files named as documents under `folder`, at
/// any depth and whatever the length of their paths, without following
/// symbolic links to folders (or junctions); a link to a regular file counts
/// as a file. An entry named as a document that is no regular file (a FIFO,
/// a device, a link that leads nowhere or into a loop) is passed over, and
/// a message for the user naming it is added to `passed_over`. Throws
/// RewriteError (kOpen) for a folder that cannot be listed, an entry that
/// cannot be looked at, and on Windows a name the system reserves (CON, NUL,
/// COM1…), which no program can open as a file.
void WalkFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                std::vector<std::string>& passed_over);

/// The message for an entry passed over for `reason`.
inline std::string PassedOverMessage(const std::filesystem::path& path, std::string_view reason) {
  std::string message = "ファイル ";
  message.append(ShownPath(path)).append(" は飛ばしました。").append(reason).append("。");
  return message;
}

/// The reason for a link that leads nowhere or into a loop.
inline constexpr std::string_view kLinkToNothing = "リンクの先にファイルがありません";

}  // namespace zorvane
