// POSIX file access for the rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "rewrite/errors.h"
#include "rewrite/file_io.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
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

// Writes all of `parts`, retrying short writes. Returns 0 or an errno value.
int WriteAll(int fd, std::string_view head, std::string_view body) {
  std::string_view parts[2] = {head, body};
  std::size_t index = 0;
  while (index < 2) {
    if (parts[index].empty()) {
      ++index;
      continue;
    }
    iovec vec[2];
    int count = 0;
    for (std::size_t k = index; k < 2; ++k) {
      // Keep each request within what write() accepts in one call.
      const std::size_t size = std::min<std::size_t>(parts[k].size(), 1u << 30);
      vec[count++] = {const_cast<char*>(parts[k].data()), size};
    }
    const ssize_t written = ::writev(fd, vec, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    std::size_t left = static_cast<std::size_t>(written);
    while (left > 0 && index < 2) {
      const std::size_t take = std::min(left, parts[index].size());
      parts[index].remove_prefix(take);
      left -= take;
      if (parts[index].empty()) ++index;
    }
  }
  return 0;
}

// A hidden name beside the target for the new content. Long names are cut, so
// that the temporary name stays within the 255 bytes a name may have even when
// the target's name is that long; the cut falls between UTF-8 characters.
std::string TempName(const fs::path& target) {
  constexpr std::size_t kKept = 200;
  std::string name = target.filename().string();
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + ".zorvane-XXXXXX";
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems refuse fsync on folders
  ::close(fd);
}

}  // namespace

std::string ReadFileBytes(const fs::path& path) {
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; it does
  // nothing to regular files.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) throw OpenError(path, SystemErrorText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw OpenError(path, SystemErrorText(errno));
  if (!S_ISREG(st.st_mode)) throw OpenError(path, NotRegularReason(st.st_mode));

  const auto read_some = [&](char* into, std::size_t want) -> std::size_t {
    while (true) {
      const ssize_t got = ::read(fd.get(), into, std::min<std::size_t>(want, 1u << 30));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw OpenError(path, SystemErrorText(errno));
    }
  };
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const std::size_t got = read_some(bytes.data() + filled, bytes.size() - filled);
      if (got == 0) break;
      filled += got;
    }
    bytes.resize(filled);
    // The file may have grown since fstat; growing the string only then
    // keeps a file read at its size from reserving twice that.
    char more[1 << 16];
    while (const std::size_t got = read_some(more, sizeof more)) bytes.append(more, got);
  } catch (const std::bad_alloc&) {
    throw OpenError(path, SystemErrorText(ENOMEM));
  } catch (const std::length_error&) {
    throw OpenError(path, SystemErrorText(ENOMEM));
  }
  return bytes;
}

void ReplaceFile(const fs::path& path, std::string_view head, std::string_view body) {
  // Replace the target of a symbolic link, so that the link stays a link.
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    target = fs::canonical(path, ec);
    if (ec) throw CreateError(path, SystemErrorText(ec.value()));
  }

  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw CreateError(path, SystemErrorText(errno));
  if (exists) {
    if (!S_ISREG(st.st_mode)) throw CreateError(path, NotRegularReason(st.st_mode));
    // Renaming over a file needs only the folder's write right; ask the file
    // itself, so that a file the user may not write stays untouched.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (probe.get() < 0) throw CreateError(path, SystemErrorText(errno));
  }

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / TempName(target)).string();
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) throw CreateError(path, SystemErrorText(errno));
  struct TempGuard {
    const std::string& name;
    bool keep = false;
    ~TempGuard() {
      if (!keep) ::unlink(name.c_str());
    }
  } guard{temp};

  if (exists) {
    // Owner first: changing it may clear set-user-ID bits that fchmod restores.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // Not allowed for an ordinary user giving the file away; it then stays theirs.
    }
    ::fchmod(fd.get(), st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
  }

  if (WriteAll(fd.get(), head, body) != 0) throw WriteError();
  if (::fsync(fd.get()) != 0) throw WriteError();
  if (!fd.Close()) throw WriteError();
  if (::rename(temp.c_str(), target.c_str()) != 0) throw CreateError(path, SystemErrorText(errno));
  guard.keep = true;
  SyncFolder(folder);
}

}  // namespace zorvane
