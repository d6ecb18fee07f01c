// The temporary files of POSIX saves: their names, and the removal of those
// that runs ended hard left behind.
#pragma once

#include <string>
#include <string_view>

#include "save/file_location_posix.h"

namespace zorvane {

/// A new name for a temporary file beside `target`: hidden,
/// "." + target + ".zorvane-" + 12 random hexadecimal digits, within the 255
/// bytes a name may have.
std::string TempName(const std::string& target);

/// Whether `name` is one that TempName gives.
bool IsTempName(std::string_view name);

/// Notes the open folder `fd` as looked through as it is now.
void NoteFolder(int fd);

/// Notes the open folder `fd` as it is now after this process changed it (a
/// temporary file of its own), if it was looked through: no other process's
/// change, which need not make the next save there list it again.
void NoteOwnChange(int fd);

/// Removes the temporary files that runs ended hard left in the location's
/// folder (see temporary_files_posix.cc). Best effort.
void RemoveStaleTemporaryFiles(const FileLocation& location);

}  // namespace zorvane
