// Through \\?\ paths, so that long paths, paths given in that form and names
// Windows reserves for devices are looked at as the rewrite opens them.
#include <windows.h>

#include <string>

#include "cli/file_key.h"
#include "platform/error_text_windows.h"
#include "rewrite/errors.h"
#include "rewrite/system_path_windows.h"

namespace zorvane {
namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw OpenError(path, LastWindowsErrorText());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

fs::path FileKey(const fs::path& path) {
  const std::wstring system = SystemPath(path);
  const HANDLE h =
      ::CreateFileW(system.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw OpenError(path, LastWindowsErrorText());
  std::wstring key(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(h, key.data(), static_cast<DWORD>(key.size()),
                                             FILE_NAME_NORMALIZED);
  if (length >= key.size()) {
    key.resize(length);
    length = ::GetFinalPathNameByHandleW(h, key.data(), static_cast<DWORD>(key.size()),
                                         FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  key.resize(length != 0 && length < key.size() ? length : 0);
  if (key.empty()) key = system;
  // Names differ in case only: one file.
  ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace zorvane
