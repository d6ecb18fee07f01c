#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "platform/posix_io.h"

namespace zorvane {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each request within what write() accepts in one call.
    const ssize_t written = Retried(
        [&] { return ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30)); });
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace zorvane
