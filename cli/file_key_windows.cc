// Through \\?\ paths, so that long paths, paths given in that form and names
// Windows reserves for devices are looked at as the rewrite opens them.
#include <windows.h>

#include "cli/file_key.h"
#include "errors/errors.h"
#include "platform/error_text_windows.h"
#include "platform/system_path_windows.h"

namespace zorvane {
namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw OpenError(path, LastWindowsErrorText());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zorvane
