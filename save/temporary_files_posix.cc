// Temporary files of POSIX saves: their names, and the clean-up of those
// left by runs that ended hard.
#include "save/temporary_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

#include "codec/utf8.h"
#include "save/clean_folders.h"
#include "save/posix_calls.h"

namespace zorvane {
namespace {

// Names the new content may get in the folder before the rename: hidden,
// beside the target, "." + name + ".zorvane-" + 12 random hexadecimal
// digits. Long names are cut so that the temporary name stays within the 255
// bytes a name may have; the cut falls between UTF-8 characters.
constexpr std::string_view kTempMark = ".zorvane-";
constexpr std::size_t kTempDigits = 12;

}  // namespace

std::string TempName(const std::string& target) {
  constexpr std::size_t kKept = 200;
  std::string name = target;
  if (name.size() > kKept) {
    name.resize(CharacterStart(name, kKept));
  }
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%s%012llx", kTempMark.data(),
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
  return "." + name + suffix;
}

bool IsTempName(std::string_view name) {
  if (!name.starts_with('.') || name.size() < kTempMark.size() + kTempDigits + 2) return false;
  const std::string_view digits = name.substr(name.size() - kTempDigits);
  return name.substr(0, name.size() - kTempDigits).ends_with(kTempMark) &&
         digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// A temporary file of mode 0 that is empty and younger than this may be one
// whose writer has made it and not yet locked it (it locks before it gives
// the file its mode or content).
constexpr std::int64_t kYoungSeconds = 60;

using FolderKey = std::pair<dev_t, ino_t>;

CleanFolders<FolderKey>& Cleaned() {
  static CleanFolders<FolderKey> folders;
  return folders;
}

std::int64_t ModificationTime(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Notes the open folder `fd` as looked through as it is now.
void NoteFolder(int fd) {
  struct stat folder {};
  if (::fstat(fd, &folder) == 0)
    Cleaned().Note({folder.st_dev, folder.st_ino}, ModificationTime(folder));
}

// Notes the open folder `fd` as it is now after this process changed it (a
// temporary file of its own), if it was looked through: no other process's
// change, which need not make the next save there list it again.
void NoteOwnChange(int fd) {
  struct stat folder {};
  if (::fstat(fd, &folder) == 0 && Cleaned().Known({folder.st_dev, folder.st_ino}))
    Cleaned().Note({folder.st_dev, folder.st_ino}, ModificationTime(folder));
}

// Removes the temporary files that runs ended hard (a kill, a power cut on a
// file system without O_TMPFILE) left in the folder: those no process holds
// locked, the file's own and its neighbours' alike. A folder is listed again
// only when another process has changed it since this one last did
// (CleanFolders), so a run over a large folder lists it once. Best effort:
// what cannot be listed or removed stays.
void RemoveStaleTemporaryFiles(const FileLocation& location) {
  struct stat folder {};
  if (::fstat(location.folder(), &folder) != 0 ||
      Cleaned().Clean({folder.st_dev, folder.st_ino}, ModificationTime(folder)))
    return;
  const int listed = location.OpenFolderForReading();
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return;
  }
  const int at = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    FileDescriptor fd(
        ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {
    }, still{};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer lives
    if (st.st_size == 0 && (st.st_mode & 07777) == 0 &&
        ::time(nullptr) - st.st_ctim.tv_sec < kYoungSeconds)
      continue;
    if (::fstatat(at, entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 &&
        still.st_ino == st.st_ino && still.st_dev == st.st_dev)
      ::unlinkat(at, entry->d_name, 0);
  }
  NoteFolder(at);
  ::closedir(dir);
}

}  // namespace zorvane
