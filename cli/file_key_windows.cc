// Through \\?\ paths, so that long paths, paths given in that form and names
// Windows reserves for devices are looked at as the rewrite opens them.
#include <windows.h>

#include <string>

#include "cli/file_key.h"
#include "platform/error_text_windows.h"
#include "platform/final_path_windows.h"
#include "platform/system_path_windows.h"
#include "platform/unique_handle_windows.h"
#include "errors/errors.h"

namespace zorvane {
namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw OpenError(path, LastWindowsErrorText());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

fs::path FileKey(const fs::path& path) {
  const std::wstring system = SystemPath(path);
  const UniqueHandle h(::CreateFileW(system.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) throw OpenError(path, LastWindowsErrorText());
  std::wstring key = FinalPathOf(h.get());
  if (key.empty()) key = system;
  // Names differ in case only: one file.
  ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace zorvane
