// A document through standard input and output, for the PATH "-".
#pragma once

#include <string>
#include <string_view>

namespace zorvane {

/// How standard input is named in messages.
inline constexpr std::string_view kStandardInputName = "<standard input>";

/// Makes standard input and output carry bytes unchanged (no newline
/// translation). Call before any other use of them.
void SetBinaryStandardStreams();

/// All of standard input. Throws RewriteError (kOpen) when reading fails.
std::string ReadStandardInput();

/// Writes `bytes` to standard output and flushes it. Throws RewriteError
/// (kWrite) when writing fails.
void WriteStandardOutput(std::string_view bytes);

}  // namespace zorvane
