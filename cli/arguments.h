// The command line's arguments as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace zorvane {

/// The arguments after the program's name. On Windows they come from the
/// wide command line, so that any file name arrives whole, and are converted
/// to UTF-8; on POSIX they are `argv` unchanged.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace zorvane
