// What the POSIX parts of the save share: an owned descriptor and the
// switches tests set (with the retry of interrupted calls, from platform/).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/posix_io.h"

namespace zorvane {

/// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Takes `fd`, closing the one held.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes now, reporting the result (a deferred write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Whether a switch for tests is set (to 1): ZORVANE_NO_O_TMPFILE runs the
// named temporary files of file systems without O_TMPFILE,
// ZORVANE_NO_LEASES the checks of files no lease can be had for (another
// user's, a network file system's), ZORVANE_NO_EXCHANGE those of file
// systems that cannot exchange names (vfat, exFAT, many network and FUSE
// ones).
inline bool TestSwitch(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing sets it
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace zorvane
