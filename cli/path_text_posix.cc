// Paths on POSIX are bytes: the text is the path, unchanged.
#include "cli/path_text.h"
#include "errors/errors.h"

namespace zorvane {

std::filesystem::path PathFromText(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string PathText(const std::filesystem::path& path) { return QuotedForTerminal(path.native()); }

}  // namespace zorvane
