// POSIX file access for the rewrite: reading whole files and replacing them
// safely with their access rights kept.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "rewrite/errors.h"
#include "rewrite/file_io.h"
#include "rewrite/interrupt.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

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

std::string NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return SystemErrorText(EISDIR);
  return "not a regular file";
}

FileStamp StampOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Reads into `into` until it is full or the file ends. Returns the bytes read;
// throws the open error on a read failure.
std::size_t ReadFull(int fd, char* into, std::size_t want, const fs::path& path) {
  std::size_t filled = 0;
  while (filled < want) {
    const ssize_t got = ::read(fd, into + filled, std::min<std::size_t>(want - filled, 1u << 30));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw OpenError(path, SystemErrorText(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// Names the new content may get in the folder before the rename: hidden,
// beside the target, random. Long names are cut so that the temporary name
// stays within the 255 bytes a name may have; the cut falls between UTF-8
// characters.
std::string TempName(const fs::path& target) {
  constexpr std::size_t kKept = 200;
  std::string name = target.filename().string();
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".zorvane-%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
  return "." + name + suffix;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems refuse fsync on folders
  ::close(fd);
}

bool IsAclName(std::string_view name) { return name.starts_with("system.posix_acl_"); }

// Attributes that decide or carry what the file holds for its users: the ACL
// and the user namespace. A file that would lose one of them is not
// replaced. The rest (security labels, trusted attributes) are set by the
// system or need privileges; they are carried over where the process may.
bool MustKeep(std::string_view name) { return IsAclName(name) || name.starts_with("user."); }

// Fills `out` through a query that tells the size when given no buffer, as
// flistxattr and fgetxattr do, asking again when the value grew in between.
// Returns 0 or an errno value.
template <typename Query>
int ReadSized(std::vector<char>& out, const Query& query) {
  while (true) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t got = query(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Gives `to` the extended attributes of `from`, the POSIX ACL among them,
// and drops an access ACL that `to` inherited from its folder but `from`
// does not have. Returns 0 or the errno value of an attribute that must be
// kept and could not be.
int CopyAttributes(int from, int to) {
  std::vector<char> list;
  if (const int error = ReadSized(
          list, [&](char* into, std::size_t size) { return ::flistxattr(from, into, size); })) {
    return error == ENOTSUP ? 0 : error;
  }
  bool has_access_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < list.size();) {
    // The list is a run of names, each ended by a NUL.
    const std::string name(list.data() + at, ::strnlen(list.data() + at, list.size() - at));
    at += name.size() + 1;
    if (name.empty()) continue;
    has_access_acl |= name == "system.posix_acl_access";
    int error = ReadSized(value, [&](char* into, std::size_t size) {
      return ::fgetxattr(from, name.c_str(), into, size);
    });
    if (error == 0 && ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
      error = errno;
    if (error != 0 && error != ENODATA && MustKeep(name)) return error;
  }
  if (!has_access_acl && ::fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return errno;
  }
  return 0;
}

// The link target of a symbolic link, so that the link stays a link and its
// target gets the new content.
fs::path Target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::canonical(path, ec);
  if (ec) throw CreateError(path, SystemErrorText(ec.value()));
  return target;
}

#ifdef __linux__
// Start write-back of what has been written so far every few MiB, so that
// the final fsync has little left to do and dirty pages do not pile up.
constexpr std::uint64_t kWriteBackStep = 8 << 20;
void StartWriteBack(int fd, std::uint64_t from, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}
#endif

// From this size on, a buffer is mapped with huge pages asked for: filling
// 64 MiB of fresh 4 KiB pages costs about ten times as long.
constexpr std::size_t kMappedFrom = 4 << 20;

}  // namespace

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
  if (size < kMappedFrom) {
    data_ = new char[size == 0 ? 1 : size];
    return;
  }
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(map, size, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
#endif
  data_ = static_cast<char*>(map);
  mapped_ = true;
}

void ByteBuffer::Release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::munmap(data_, size_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
}

FileContents::FileContents(const fs::path& path) {
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; it does
  // nothing to regular files.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) throw OpenError(path, SystemErrorText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw OpenError(path, SystemErrorText(errno));
  if (!S_ISREG(st.st_mode)) throw OpenError(path, NotRegularReason(st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX / 2)
    throw OpenError(path, SystemErrorText(ENOMEM));

  const auto size = static_cast<std::size_t>(st.st_size);
  try {
    data_ = ByteBuffer(size);
  } catch (const std::bad_alloc&) {
    throw OpenError(path, SystemErrorText(ENOMEM));
  }
  const std::size_t got = ReadFull(fd.get(), data_.data(), size, path);
  char more;
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) throw OpenError(path, SystemErrorText(errno));
  // Cut short, grown or written to while it was read: what was read is no
  // version of the file that ever existed whole.
  if (got != size || ReadFull(fd.get(), &more, 1, path) != 0 || !(StampOf(after) == StampOf(st)))
    throw OpenError(path, kChangedWhileRewritten);
  stamp_ = StampOf(st);
}

struct FileReplacement::State {
  fs::path path;    // as given, for messages
  fs::path target;  // the file replaced: the path, or a link's target
  fs::path folder;
  FileDescriptor fd;
  bool unnamed = false;  // O_TMPFILE: no name until the commit
  std::string name;      // the temporary file's name, once it has one
  std::uint64_t written = 0;
  std::uint64_t write_back_from = 0;
  bool flushed = false;

  ~State() {
    if (!name.empty()) {
      NoteTemporaryFile(nullptr);
      ::unlink(name.c_str());
    }
  }

  // A new temporary file in the folder, unnamed where the file system allows,
  // so that not even a kill can leave it behind; `mode` is masked by the
  // umask as for any new file.
  void Create(mode_t mode) {
#ifdef O_TMPFILE
    // The name is given later through /proc; without it, use a named file.
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd.get() >= 0) {
        unnamed = true;
        return;
      }
    }
#endif
    CreateNamed(mode);
  }

  void CreateNamed(mode_t mode) {
    for (int attempt = 0;; ++attempt) {
      std::string candidate = (folder / TempName(target)).string();
      NoteTemporaryFile(nullptr);
      name = std::move(candidate);
      NoteTemporaryFile(name.c_str());
      fd.Reset(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode));
      if (fd.get() >= 0) return;
      const int error = errno;
      NoteTemporaryFile(nullptr);
      name.clear();
      if (error != EEXIST || attempt >= 100) throw CreateError(path, SystemErrorText(error));
    }
  }

  // Gives the unnamed file a name in the folder, just before the rename.
  void Name() {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd.get());
    for (int attempt = 0;; ++attempt) {
      std::string candidate = (folder / TempName(target)).string();
      NoteTemporaryFile(nullptr);
      name = std::move(candidate);
      NoteTemporaryFile(name.c_str());
      if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
      const int error = errno;
      NoteTemporaryFile(nullptr);
      name.clear();
      if (error != EEXIST || attempt >= 100) throw CreateError(path, SystemErrorText(error));
    }
  }
};

FileReplacement::FileReplacement(const fs::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.target = Target(path);
  s.folder = s.target.parent_path();
  if (s.folder.empty()) s.folder = ".";

  struct stat st {};
  const bool exists = ::stat(s.target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw CreateError(path, SystemErrorText(errno));
  if (!exists) {
    s.Create(0666);
    return;
  }
  if (!S_ISREG(st.st_mode)) throw CreateError(path, NotRegularReason(st.st_mode));
  // Renaming over a file needs only the folder's write right; ask the file
  // itself, so that a file the user may not write stays untouched.
  FileDescriptor original(::open(s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (original.get() < 0) throw CreateError(path, SystemErrorText(errno));

  s.Create(0600);
  // Owner first: changing it may clear set-user-ID bits that fchmod restores.
  // An ordinary user cannot give the file away; the group is then kept where
  // the user belongs to it.
  if (::fchown(s.fd.get(), st.st_uid, st.st_gid) != 0) ::fchown(s.fd.get(), -1, st.st_gid);
  if (::fchmod(s.fd.get(), st.st_mode & 07777) != 0)
    throw CreateError(path, SystemErrorText(errno));
  if (const int error = CopyAttributes(original.get(), s.fd.get()); error != 0)
    throw CreateError(path, SystemErrorText(error));
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    const ssize_t written =
        ::write(s.fd.get(), bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteError(ShownPath(s.path), SystemErrorText(errno));
    }
    if (written == 0) throw WriteError(ShownPath(s.path), SystemErrorText(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    s.written += static_cast<std::uint64_t>(written);
  }
#ifdef __linux__
  if (s.written - s.write_back_from >= kWriteBackStep) {
    StartWriteBack(s.fd.get(), s.write_back_from, s.written - s.write_back_from);
    s.write_back_from = s.written;
  }
#endif
}

void FileReplacement::Flush() {
  State& s = *state_;
  if (::fsync(s.fd.get()) != 0) throw WriteError(ShownPath(s.path), SystemErrorText(errno));
  s.flushed = true;
}

void FileReplacement::Commit(const FileStamp* expected, fs::path* folder) {
  State& s = *state_;
  if (!s.flushed) Flush();
  if (expected != nullptr) {
    struct stat st {};
    if (::stat(s.target.c_str(), &st) != 0 || !(StampOf(st) == *expected))
      throw OpenError(s.path, kChangedWhileRewritten);
  }
  if (s.unnamed) s.Name();
  if (!s.fd.Close()) throw WriteError(ShownPath(s.path), SystemErrorText(errno));
  if (::rename(s.name.c_str(), s.target.c_str()) != 0)
    throw CreateError(s.path, SystemErrorText(errno));
  NoteTemporaryFile(nullptr);
  s.name.clear();
  if (folder != nullptr) {
    *folder = s.folder;
  } else {
    SyncFolder(s.folder);
  }
}

void FlushFolder(const fs::path& folder) { SyncFolder(folder); }

}  // namespace zorvane
