// Paths on Windows are UTF-16: converted from and to the UTF-8 of arguments
// and messages, with "\" as the one separator.
#include <windows.h>

#include <algorithm>

#include "cli/path_text.h"

namespace zorvane {

std::filesystem::path PathFromText(std::string_view text) {
  // From char8_t: a path from std::string would go through the ANSI code page.
  std::filesystem::path path(std::u8string(text.begin(), text.end()));
  return path.make_preferred();
}

std::string PathText(const std::filesystem::path& path) {
  std::wstring wide = path.native();
  std::ranges::replace(wide, L'/', L'\\');
  if (wide.empty()) return {};
  // A name with an unpaired surrogate still shows, with U+FFFD in its place.
  const int length = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace zorvane
