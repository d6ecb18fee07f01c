// How much standard input zorvane-cli takes: the document is held whole, so
// that nothing is written before all of it is known to be valid.
#pragma once

#include <cstddef>
#include <string>

namespace zorvane {

/// The most bytes standard input may hold: 2 GiB, or the number of bytes in
/// the environment variable ZORVANE_STDIN_LIMIT (for tests).
std::size_t StandardInputLimit();

/// The reason given when standard input holds more than `limit` bytes.
std::string TooLargeForStandardInput(std::size_t limit);

}  // namespace zorvane
