/*
 * Holds a place in the file system as an open folder descriptor plus a name inside it, so later
 * calls need not resolve the folder's path again. Open splits a path into that pair, and
 * FollowLinks moves the pair along symbolic links until the name is no longer one. Both return 0
 * or an errno value, and a folder that cannot be opened leaves the current pair in place.
 */
#include "save/file_location_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zorvane {
namespace {

// A folder needs only its search right to be reached through; O_PATH asks
// for no more. Where it does not exist, reading is asked for.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens `folder` (text of a path) relative to `at`, part by part when the
// whole is too long for one call.
int OpenFolder(int at, const std::string& folder) {
  int fd = ::openat(at, folder.c_str(), kFolderFlags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  // Even for "." this is a new descriptor, so the loop can close it without closing the caller's
  // `at`.
  fd = ::openat(at, folder.starts_with('/') ? "/" : ".", kFolderFlags);
  for (std::size_t at_part = 0; fd >= 0 && at_part < folder.size();) {
    std::size_t end = folder.find('/', at_part);
    if (end == std::string::npos) end = folder.size();
    // Doubled and trailing slashes give empty parts: "a//b/" opens a, then b.
    if (end > at_part) {
      const std::string part = folder.substr(at_part, end - at_part);
      const int next = ::openat(fd, part.c_str(), kFolderFlags);
      // close() may overwrite the errno that callers read after a failure.
      const int error = errno;
      ::close(fd);
      fd = next;
      errno = error;
    }
    at_part = end + 1;
  }
  return fd;
}

}  // namespace

FileLocation::~FileLocation() {
  if (folder_ >= 0) ::close(folder_);
}

FileLocation::FileLocation(FileLocation&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}

FileLocation& FileLocation::operator=(FileLocation&& other) noexcept {
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

int FileLocation::Open(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const std::size_t slash = text.find_last_of('/');
  // The slash stays with the folder, so "/a" gives "/" and "a", not an empty folder.
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  const int fd = OpenFolder(AT_FDCWD, folder);
  if (fd < 0) return errno;
  if (folder_ >= 0) ::close(folder_);
  folder_ = fd;
  name_ = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name_.empty()) name_ = ".";
  return 0;
}

int FileLocation::OpenFolderIn(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), kFolderFlags);
  if (fd < 0) return errno;
  if (folder_ >= 0) ::close(folder_);
  folder_ = fd;
  name_.clear();
  return 0;
}

int FileLocation::FollowLinks() {
  for (int links = 0;; ++links) {
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder_, name_.c_str(), target, sizeof target - 1);
    // EINVAL means the name is no link, ENOENT that nothing has it yet; both end the search
    // successfully.
    if (length < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;
    if (links == 40) return ELOOP;  // as the system counts
    const std::string text(target, static_cast<std::size_t>(length));
    const std::size_t slash = text.find_last_of('/');
    if (slash != std::string::npos) {
      // A relative target starts from the link's own folder; openat ignores folder_ for an
      // absolute one.
      const int fd = OpenFolder(folder_, text.substr(0, slash + 1));
      if (fd < 0) return errno;
      ::close(folder_);
      folder_ = fd;
    }
    name_ = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name_.empty()) name_ = ".";
  }
}

int FileLocation::OpenFolderForReading() const {
  // An O_PATH descriptor cannot be listed, hence a second one, which the caller must close.
  return ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace zorvane
