// The texts of bad usage, in the language of the program's other messages.
#pragma once

#include <string>
#include <string_view>

namespace zorvane {

/// Said after a usage error: where to read what is accepted.
inline constexpr std::string_view kMoreInformation = "詳しくは --help を付けて実行してください。";

/// The message for an error of the argument parser, from the name of its
/// kind ("RequiredError", "ExtrasError"…) and its own English text, which
/// it keeps in parentheses where it carries details no kind names.
std::string UsageErrorText(std::string_view kind, std::string_view text);

/// The message for a command name that is neither encode nor decode.
std::string UnknownCommandText(std::string_view name);

/// The message for `option`, an argument after the command read as an
/// option though it is most likely a file's name, with the `command` line
/// that would take it as one.
std::string PathLikeOptionText(std::string_view option, std::string_view command);

}  // namespace zorvane
