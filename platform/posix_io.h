// The retry every POSIX caller needs around calls a signal can interrupt,
// and a whole write built on it.
#pragma once

#include <cerrno>
#include <string_view>

namespace zorvane {

/// Calls `call` (a system call that returns -1 and sets errno when it fails)
/// again for as long as a signal interrupts it (EINTR).
template <typename Call>
inline auto Retried(const Call& call) {
  while (true) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

/// Writes all of `bytes` to `fd`. Returns 0 or an errno value (EIO for a
/// write that takes nothing).
int WriteAll(int fd, std::string_view bytes);

}  // namespace zorvane
