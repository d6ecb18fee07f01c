// Paths as the Windows file calls take them.
#pragma once

#include <filesystem>
#include <string>

namespace zorvane {

/// `path` absolute (a relative path, "/" as a separator and "." or ".."
/// resolved against the current folder) and in the \\?\ form, so that a long
/// name in a deep folder is not cut at MAX_PATH, and a last part that is a
/// name the system reserves (CON.xml.php, NUL.xml.php) names the file in the
/// folder rather than the device. A path already in the \\?\ form is taken
/// as it is.
std::wstring SystemPath(const std::filesystem::path& path);

}  // namespace zorvane
