// Turning the PATH arguments of a command line into the list of files to work on.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zorvane {

/// The files the PATH arguments (UTF-8, see PathFromText) name, in argument order. A PATH that is
/// not a folder is taken as given, whatever its name. A folder (also one reached through a symbolic
/// link given as the PATH) is walked recursively for regular files named *.xml.php, without
/// following symbolic links to folders below it; its files are sorted by the byte order of their
/// path. A file named more than once (directly, through a folder, through a symbolic link or as a
/// hard link) is kept at its first place only, so that no file is rewritten twice.
///
/// Throws RewriteError (kOpen) for a PATH that does not exist, a folder that
/// cannot be listed and an entry that cannot be looked at (a path too long
/// for the system among them); nothing has been touched then.
std::vector<std::filesystem::path> CollectPaths(std::span<const std::string> args);

}  // namespace zorvane
