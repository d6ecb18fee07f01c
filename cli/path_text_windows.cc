// Paths on Windows are UTF-16: converted from and to the UTF-8 of arguments
// and messages, with "\" as the one separator.

#include <algorithm>

#include "cli/path_text.h"
#include "platform/wide_text_windows.h"
#include "errors/errors.h"

namespace zorvane {

std::filesystem::path PathFromText(std::string_view text) {
  // From char8_t: a path from std::string would go through the ANSI code page.
  std::filesystem::path path(std::u8string(text.begin(), text.end()));
  return path.make_preferred();
}

std::string PathText(const std::filesystem::path& path) {
  std::wstring wide = path.native();
  std::ranges::replace(wide, L'/', L'\\');
  // A name with an unpaired surrogate still shows, with U+FFFD in its place.
  return QuotedForTerminal(Utf8Text(wide));
}

}  // namespace zorvane
