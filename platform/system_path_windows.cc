#include "platform/system_path_windows.h"

#include <windows.h>

namespace zorvane {
namespace {

std::wstring FullPath(const std::wstring& given) {
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return given;  // the call that uses it reports the error
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

std::wstring SystemPath(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.starts_with(LR"(\\?\)")) return given;
  // The folder part is made full alone: made full whole, a last part such
  // as CON.xml.php would become the device \\.\CON.
  const std::filesystem::path name = path.filename();
  std::wstring full;
  if (name.empty() || name == L"." || name == L".." || !path.has_parent_path()) {
    full = FullPath(given);
    if (full.starts_with(LR"(\\.\)")) return full;  // a device such as \\.\NUL
    if (!path.has_parent_path() && !name.empty() && name != L"." && name != L"..") {
      // A bare name: the current folder's, as a path with a folder part.
      const std::wstring folder = FullPath(L".");
      full = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + name.native();
    }
  } else {
    const std::wstring folder = FullPath(path.parent_path().native());
    full = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + name.native();
  }
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace zorvane
