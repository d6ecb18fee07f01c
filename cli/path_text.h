// Paths as the UTF-8 text of arguments and messages. path_text_posix.cc and
// path_text_windows.cc convert between the two per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

/// The path an argument names. `text` is UTF-8 as CommandLineArguments gives
/// it; on POSIX its bytes are the path's bytes, whatever they are.
std::filesystem::path PathFromText(std::string_view text);

/// `path` as UTF-8 text for messages and output, with one kind of separator,
/// quoted when it holds control characters (see QuotedForTerminal).
std::string PathText(const std::filesystem::path& path);

}  // namespace zorvane
