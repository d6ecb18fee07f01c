// The walk on POSIX goes from open folder to open folder (openat,
// fdopendir), so that neither depth nor the length of the paths limits it:
// only the paths kept for the user grow.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "cli/folder_walk.h"
#include "errors/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

 private:
  int fd_;
};

class Listing {
 public:
  explicit Listing(DIR* dir) : dir_(dir) {}
  ~Listing() { ::closedir(dir_); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

 private:
  DIR* dir_;
};

// Depth first, one open folder per level: a folder's listing is read whole
// and closed before its subfolders are walked through its descriptor.
void Walk(int at, const char* name, const fs::path& shown, std::vector<fs::path>& files,
          std::vector<std::string>& passed_over) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw OpenError(shown, SystemErrorText(errno));
  const Descriptor folder(fd);
  std::vector<std::string> folders;
  {
    const int listed = ::dup(fd);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
      const int error = errno;
      if (listed >= 0) ::close(listed);
      throw OpenError(shown, SystemErrorText(error));
    }
    const Listing listing(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      const fs::path path = shown / std::string(entry_name);
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) throw OpenError(path, SystemErrorText(errno));  // else removed since
      } else if (S_ISDIR(st.st_mode)) {
        folders.emplace_back(entry_name);
      } else if (HasDocumentName(path)) {
        if (S_ISLNK(st.st_mode) && ::fstatat(fd, entry->d_name, &st, 0) != 0) {
          // A link that leads nowhere, or into a loop of links, names no file.
          if (errno != ENOENT && errno != ELOOP) throw OpenError(path, SystemErrorText(errno));
          passed_over.push_back(PassedOverMessage(path, kLinkToNothing));
        } else if (S_ISREG(st.st_mode)) {
          files.push_back(path);
        } else if (!S_ISDIR(st.st_mode)) {  // a link to a folder is no document either
          passed_over.push_back(PassedOverMessage(path, kNotRegularFile));
        }
      }
      errno = 0;
    }
    if (errno != 0) throw OpenError(shown, SystemErrorText(errno));
  }
  for (const std::string& sub : folders) Walk(fd, sub.c_str(), shown / sub, files, passed_over);
}

}  // namespace

bool HasDocumentName(const fs::path& path) { return path.native().ends_with(".xml.php"); }

void WalkFolder(const fs::path& folder, std::vector<fs::path>& files,
                std::vector<std::string>& passed_over) {
  Walk(AT_FDCWD, folder.c_str(), folder, files, passed_over);
}

}  // namespace zorvane
