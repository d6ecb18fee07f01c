// Through \\?\ paths, so that long paths, paths given in that form and names
// Windows reserves for devices are looked at as the rewrite opens them.
#include <windows.h>

#include <string>

#include "platform/file_key.h"
#include "platform/final_path_windows.h"
#include "platform/system_path_windows.h"
#include "platform/unique_handle_windows.h"

namespace zorvane {
namespace fs = std::filesystem;

FileKey FileKeyOf(const fs::path& path, std::error_code& error) {
  error.clear();
  FileKey key;
  const std::wstring system = SystemPath(path);
  const UniqueHandle h(::CreateFileW(system.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return key;
  }
  std::wstring name = FinalPathOf(h.get());
  if (name.empty()) name = system;
  // Names differ in case only: one file.
  ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  key.name = name;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h.get(), &info) && info.nNumberOfLinks > 1) {
    key.linked = true;
    key.volume = info.dwVolumeSerialNumber;
    key.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  return key;
}

}  // namespace zorvane
