// POSIX file access for the rewrite: reading whole files and replacing them
// safely with their access rights kept.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "save/clean_folders.h"
#include "save/content_digest.h"
#include "save/file_attributes_posix.h"
#include "save/file_io.h"
#include "save/file_location_posix.h"
#include "save/lease_posix.h"
#include "save/posix_calls.h"
#include "save/temporary_files_posix.h"
#include "signals/interrupt.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

std::string NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return SystemErrorText(EISDIR);
  return std::string(kNotRegularFile);
}

FileStamp StampOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Reads into `into` until it is full or the file ends. Returns the bytes
// read; throws the open error on a read failure.
std::size_t ReadFull(int fd, char* into, std::size_t want, const fs::path& path) {
  std::size_t filled = 0;
  while (filled < want) {
    const ssize_t got =
        Retried([&] { return ::read(fd, into + filled, std::min(want - filled, kReadPiece)); });
    if (got == 0) break;
    if (got < 0) throw OpenError(path, SystemErrorText(errno));
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// Flushes the open folder `fd` and closes it. Returns 0 or the errno value
// of a failed flush; a file system that refuses to flush folders (EINVAL,
// ENOTSUP) and a folder that cannot be opened count as flushed.
int SyncAndClose(int fd) {
  if (fd < 0) return 0;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == EROFS ? 0 : error;
}

int SyncFolder(const FileLocation& location) {
  return SyncAndClose(location.OpenFolderForReading());
}

// The absolute path of the open folder `fd`, where the system tells it and
// it is short enough to be opened by again; false otherwise.
bool FolderPath(int fd, fs::path& path) {
#ifdef __linux__
  std::array<char, PATH_MAX> buffer{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/')
    return false;
  path = fs::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
  return true;
#else
  static_cast<void>(fd);
  static_cast<void>(path);
  return false;
#endif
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

// Whether renameat2's flags are refused here, rather than the rename itself:
// an older kernel or a file system without them (vfat, many FUSE ones).
bool FlagsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Swaps what two names in `folder` name, in one step. Returns 0 or an errno
// value (ENOSYS where the system has no such call).
int ExchangeNames(int folder, const char* a, const char* b) {
  if (TestSwitch("ZORVANE_NO_EXCHANGE")) return ENOSYS;
#ifdef RENAME_EXCHANGE
  return ::renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  return ENOSYS;
#endif
}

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

// The original of a rewrite, held from its first read to its replacement.
// Every read and check goes through the one descriptor: an open of the file
// by this process itself would break the lease.
struct HeldOriginal {
  FileLocation location;  // the file: a link's target
  FileDescriptor fd;      // read-only
  struct stat read {};    // as it was read
  // A read lease is held: nobody has opened the file for writing since it
  // was opened here, and nobody had it open for writing then.
  bool leased = false;
  // Without a lease: the digest of the bytes read, checked again before and
  // after the original gives way. A file's times come from a clock that
  // ticks every few milliseconds on many kernels (a second or two on FAT
  // and ext2 with small inodes), so a write of the same size soon after the
  // read may leave size and times as they were.
  std::optional<std::uint64_t> digest;
  ContentDigest reading;   // the digest of the bytes read so far, while it may be needed
  bool digesting = false;  // whether `reading` is kept
  bool complete = false;   // read whole, and found to be one version of the file

  // Whether the lease, where one is held, has not been broken.
  bool LeaseKept() const { return !leased || LeaseHeld(fd.get()); }

  // Whether the file read is unchanged: the same contents and rights, and
  // (`with_ctime`) the same change time. A rename of the file or a new name
  // for it, this process's own too, sets its change time.
  bool Unchanged(bool with_ctime) const {
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return false;
    const FileStamp before = StampOf(read), after = StampOf(now);
    return after.size == before.size && after.modified == before.modified &&
           (!with_ctime || after.changed == before.changed) && now.st_mode == read.st_mode &&
           now.st_uid == read.st_uid && now.st_gid == read.st_gid && LeaseKept();
  }

  // Whether `name` in `folder` is the file read, unchanged (see Unchanged).
  bool At(int folder, const char* name, bool with_ctime) const {
    struct stat there {};
    return ::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           there.st_dev == read.st_dev && there.st_ino == read.st_ino && Unchanged(with_ctime);
  }

  // Whether the bytes are still those read, where a digest was kept.
  bool SameBytes() const {
    if (!digest) return true;
    std::vector<char> piece(kReadPiece);
    ContentDigest now;
    for (off_t at = 0;;) {
      const ssize_t got =
          Retried([&] { return ::pread(fd.get(), piece.data(), piece.size(), at); });
      if (got < 0) return false;
      if (got == 0) break;
      now.Add({piece.data(), static_cast<std::size_t>(got)});
      at += got;
    }
    return now.value() == *digest;
  }
};

FileReader::~FileReader() = default;
FileReader::FileReader(FileReader&&) noexcept = default;
FileReader& FileReader::operator=(FileReader&&) noexcept = default;

FileReader::FileReader(const fs::path& path, Hold hold)
    : path_(path), hold_(hold), held_(std::make_shared<HeldOriginal>()) {
  HeldOriginal& held = *held_;
  if (int error = held.location.Open(path);
      error != 0 || (error = held.location.FollowLinks()) != 0)
    throw OpenError(path, SystemErrorText(error));
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; it does
  // nothing to regular files.
  held.fd.Reset(::openat(held.location.folder(), held.location.name().c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = held.fd.get();
  if (fd < 0) throw OpenError(path, SystemErrorText(errno));
  struct stat& st = held.read;
  if (::fstat(fd, &st) != 0) throw OpenError(path, SystemErrorText(errno));
  if (!S_ISREG(st.st_mode)) throw OpenError(path, NotRegularReason(st.st_mode));
  if (hold == Hold::kUntilReplaced) {
    const int error = TakeReadLease(fd);
    // Another program could still write into the file after it is replaced,
    // and its writes would be lost: refused, as Windows refuses it.
    if (error == EAGAIN) throw CreateError(path, kOpenForWriting);
    held.leased = error == 0;
    held.digesting = !held.leased;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  stamp_ = StampOf(st);
}

std::size_t FileReader::Read(std::span<char> into) {
  HeldOriginal& held = *held_;
  const std::uint64_t left = stamp_.size - position_;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
  const std::size_t got = ReadFull(held.fd.get(), into.data(), want, path_);
  if (held.digesting) held.reading.Add({into.data(), got});
  position_ += got;
  return got;
}

std::size_t FileReader::ReadAt(std::uint64_t offset, std::span<char> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const ssize_t got = Retried([&] {
      return ::pread(held_->fd.get(), into.data() + filled, into.size() - filled,
                     static_cast<off_t>(offset + filled));
    });
    if (got == 0) break;
    if (got < 0) throw OpenError(path_, SystemErrorText(errno));
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void FileReader::Finish() {
  HeldOriginal& held = *held_;
  char more;
  struct stat after {};
  if (::fstat(held.fd.get(), &after) != 0) throw OpenError(path_, SystemErrorText(errno));
  if (position_ != stamp_.size || ReadFull(held.fd.get(), &more, 1, path_) != 0 ||
      !(StampOf(after) == stamp_))
    throw ChangedError(path_);
  if (hold_ == Hold::kNo) {
    held_.reset();
    return;
  }
  if (held.digesting) held.digest = held.reading.value();
  held.complete = true;
}

struct FileReplacement::State {
  fs::path path;                       // as given, for messages
  FileLocation target;                 // the file replaced: the path, or a link's target
  FileDescriptor fd;                   // the new content, written
  FileDescriptor lock;                 // the same open file, holding its lock until the rename
  std::shared_ptr<HeldOriginal> held;  // the version read, for a rewrite
  bool unnamed = false;                // O_TMPFILE: no name until the commit
  std::string name;                    // the temporary file's name in the folder, once it has one
  NotedTemporaryFile noted;
  std::vector<std::string> notices;
  std::uint64_t written = 0;
  std::uint64_t write_back_from = 0;
  bool flushed = false;  // since the last write

  ~State() {
    // Removed before it is forgotten, so that an interrupt in between still
    // finds its name.
    if (!name.empty()) ::unlinkat(target.folder(), name.c_str(), 0);
    noted.Clear();
  }

  // Marks the new file as in use for as long as this process holds it, so
  // that a later save, finding it unlocked, knows its writer is gone.
  void Lock() {
    if (::flock(fd.get(), LOCK_EX) != 0) return;  // file systems without locks: never removed
    lock.Reset(::dup(fd.get()));                  // outlives the close before the rename
  }

  // A new temporary file in the folder, unnamed where the file system allows,
  // so that not even a kill can leave it behind; `mode` is masked by the
  // umask as for any new file.
  void Create(mode_t mode) {
#ifdef O_TMPFILE
    // The name is given later through /proc; without it, use a named file.
    if (!TestSwitch("ZORVANE_NO_O_TMPFILE") && ::access("/proc/self/fd", X_OK) == 0) {
      fd.Reset(::openat(target.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd.get() >= 0) {
        unnamed = true;
        Lock();
        return;
      }
    }
#endif
    CreateNamed(mode);
  }

  void CreateNamed(mode_t mode) {
    for (int attempt = 0;; ++attempt) {
      name = TempName(target.name());
      noted.Set(target.folder(), name.c_str());
      fd.Reset(::openat(target.folder(), name.c_str(),
                        O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode));
      if (fd.get() >= 0) {
        Lock();
        NoteOwnChange(target.folder());
        return;
      }
      const int error = errno;
      name.clear();
      noted.Clear();
      if (error != EEXIST || attempt >= 100) throw CreateError(path, SystemErrorText(error));
    }
  }

  // Gives the open file `file` a new temporary name in the folder, noted
  // from before it exists. Returns 0 or an errno value (EPERM where the file
  // system has no hard links).
  int LinkTemporary(int file, std::string& out) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file);
    for (int attempt = 0;; ++attempt) {
      out = TempName(target.name());
      noted.Set(target.folder(), out.c_str());
      if (::linkat(AT_FDCWD, proc, target.folder(), out.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      const int error = errno;
      out.clear();
      noted.Clear();
      if (error != EEXIST || attempt >= 100) return error;
    }
  }

  // Gives the unnamed file a name in the folder, just before the rename.
  void Name() {
    if (const int error = LinkTemporary(fd.get(), name); error != 0)
      throw CreateError(path, SystemErrorText(error));
  }

  // What the new file could not keep of the original's owner, group and
  // mode, for the user to be told.
  void NoteChanges(const struct stat& original) {
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return;
    if (now.st_uid != original.st_uid || now.st_gid != original.st_gid) {
      notices.push_back("ファイル " + ShownPath(path) + " の所有者が " +
                        OwnerText(original.st_uid, original.st_gid) + " から " +
                        OwnerText(now.st_uid, now.st_gid) + " に変わりました。");
    }
    if ((now.st_mode & 07777) != (original.st_mode & 07777)) {
      char text[96];
      std::snprintf(text, sizeof text, " のアクセス権が %04o から %04o に変わりました。",
                    static_cast<unsigned>(original.st_mode & 07777),
                    static_cast<unsigned>(now.st_mode & 07777));
      notices.push_back("ファイル " + ShownPath(path) + text);
    }
    if (original.st_nlink > 1) notices.push_back(OtherNamesNotice(path, original.st_nlink - 1));
  }

  // Ends a commit whose rename failed with `error`, removing the new file.
  [[noreturn]] void RenameFailed(int error) {
    std::string reason = SystemErrorText(error);
    if (::unlinkat(target.folder(), name.c_str(), 0) != 0) {
      // A folder made read-only meanwhile keeps the named file: empty it and
      // say so; a later save there removes it.
      ::ftruncate(lock.get(), 0);
      reason += "。一時ファイル " + name + " は削除できませんでした";
    }
    name.clear();
    throw CreateError(path, reason);
  }

  // Puts the new content in place of the held original, only while that is
  // the file read, unchanged, and nobody can still write into it: otherwise
  // the original stays or goes back, and ChangedError. The original gives
  // way by an exchange of the two names, so that what comes out can be
  // looked at once more: the file read, unchanged, and its lease kept. An
  // open of it for writing does not wait for the lease: the lease is given
  // up at once (lease_posix.cc), and the look finds it broken.
  void ReplaceHeld() {
    const int at = target.folder();
    const char* target_name = target.name().c_str();
    // While the original has a temporary file's name, it is locked, so that
    // another save's clean-up in this folder takes it for a live writer's
    // and leaves it (RemoveStaleTemporaryFiles).
    ::flock(held->fd.get(), LOCK_SH | LOCK_NB);
    // The path's name is given first: inotify then tells first the
    // original's move to the temporary name, then the new file's move onto
    // the name, as after a plain rename, so that a file manager applying the
    // events in turn keeps the file in view.
    const int error = ExchangeNames(at, target_name, name.c_str());
    if (error == ENOENT) throw ChangedError(path);  // removed meanwhile
    if (error != 0 && !FlagsUnsupported(error)) RenameFailed(error);
    if (error != 0) {
      ReplaceWithoutExchange();
      return;
    }
    // The name now holds the original: a second interrupt must not take it.
    noted.Clear();
    TellSaveStep(SaveStep::kPlaced, path);
    if (held->At(at, name.c_str(), false) && held->SameBytes()) {
      RemoveOriginal();
      return;
    }
    if (ExchangeNames(at, target_name, name.c_str()) != 0) {
      // Left where the exchange put it, and said so: removing it would lose
      // what the other program wrote.
      const std::string left = QuotedForTerminal(name);
      name.clear();
      throw CannotRewriteError(path, std::string(kChangedWhileRewritten) +
                                         "。ほかのプログラムの内容は " + left + " に残っています");
    }
    noted.Set(at, name.c_str());
    throw ChangedError(path);
  }

  // Where names cannot be exchanged (vfat, exFAT, SMB shares): the original
  // is looked at just before a plain rename and again after it, through
  // the held descriptor, lease and bytes too. What another program did to
  // it in between is put back: the original by a second name it gets just
  // before the rename, where the file system has hard links, else a copy
  // of it.
  void ReplaceWithoutExchange() {
    const int at = target.folder();
    const char* target_name = target.name().c_str();
    if (!held->At(at, target_name, true) || !held->SameBytes()) throw ChangedError(path);
    const std::string replacement = std::move(name);
    name.clear();
    // No second name where the file system has no hard links (EPERM); none
    // either (ENOENT) where the original lost its last name meanwhile.
    if (LinkTemporary(held->fd.get(), name) == ENOENT) {
      name = replacement;  // removed with the replacement
      throw ChangedError(path);
    }
    if (::renameat(at, replacement.c_str(), at, target_name) != 0) {
      const int error = errno;
      if (!name.empty()) ::unlinkat(at, name.c_str(), 0);
      name = replacement;
      RenameFailed(error);
    }
    // The second name now holds the original: a second interrupt must not
    // take it.
    noted.Clear();
    TellSaveStep(SaveStep::kPlaced, path);
    if (held->Unchanged(false) && held->SameBytes()) {
      RemoveOriginal();
      return;
    }
    PutBack();
    throw ChangedError(path);
  }

  // Puts the original back at the path after a plain rename, as another
  // program left it: by its second name, else by a copy of it with its
  // rights. The new file goes.
  void PutBack() {
    const int at = target.folder();
    if (!name.empty()) {
      if (::renameat(at, name.c_str(), at, target.name().c_str()) != 0) {
        const std::string left = QuotedForTerminal(name);
        name.clear();
        throw CannotRewriteError(path, std::string(kChangedWhileRewritten) +
                                           "。ほかのプログラムの内容は " + left +
                                           " に残っています");
      }
      name.clear();
      return;
    }
    try {
      struct stat now {};
      if (::fstat(held->fd.get(), &now) != 0) throw CreateError(path, SystemErrorText(errno));
      MakeLike(now, held->fd.get());
      std::vector<char> piece(kReadPiece);
      for (off_t from = 0;;) {
        const ssize_t got =
            Retried([&] { return ::pread(held->fd.get(), piece.data(), piece.size(), from); });
        if (got < 0) throw CreateError(path, SystemErrorText(errno));
        if (got == 0) break;
        if (const int error = WriteAll(fd.get(), {piece.data(), static_cast<std::size_t>(got)}))
          throw CreateError(path, SystemErrorText(error));
        from += got;
      }
      if (::fsync(fd.get()) != 0) throw CreateError(path, SystemErrorText(errno));
      if (unnamed) Name();
      fd.Reset(-1);
      if (::renameat(at, name.c_str(), at, target.name().c_str()) != 0)
        throw CreateError(path, SystemErrorText(errno));
      name.clear();
    } catch (const RewriteError& error) {
      throw CannotRewriteError(path, std::string(kChangedWhileRewritten) +
                                         "。ほかのプログラムの内容を戻せませんでした (" +
                                         error.reason() + ")");
    }
  }

  // Removes the original's temporary name once the new content is in place.
  // Where that fails, the name keeps the old content: the user is told, and
  // a later save in the folder removes it once this process has let it go.
  void RemoveOriginal() {
    if (!name.empty() && ::unlinkat(target.folder(), name.c_str(), 0) != 0 && errno != ENOENT) {
      const std::string reason = SystemErrorText(errno);
      notices.push_back("ファイル " + ShownPath(path) + " の元の内容が一時ファイル " +
                        QuotedForTerminal(name) + " に残りました。削除できませんでした (" + reason +
                        ")。");
    }
    name.clear();
  }

  // The temporary file, made with the original's owner, rights and extended
  // attributes (read through `original`, a descriptor of it).
  void MakeLike(const struct stat& st, int original) {
    // Mode 0 until it is locked and given the original's: see
    // RemoveStaleTemporaryFiles.
    Create(0);
    // Owner first: changing it may clear set-user-ID bits that fchmod restores.
    // An ordinary user cannot give the file away; the group is then kept where
    // the user belongs to it, and the user is told what changed.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) ::fchown(fd.get(), -1, st.st_gid);
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
      throw CreateError(path, SystemErrorText(errno));
    if (const int error = CopyAttributes(original, fd.get()); error != 0)
      throw CreateError(path, SystemErrorText(error));
    NoteChanges(st);
  }
};

namespace {

// Refuses a file this process may not write: renaming over a file needs only
// the folder's write right, so the file itself is asked. A file without any
// write bit is read-only even to an administrator, whom the system would
// let write it.
void CheckWritable(const fs::path& path, const FileLocation& target, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) throw CreateError(path, kReadOnly);
  if (::faccessat(target.folder(), target.name().c_str(), W_OK, AT_EACCESS) != 0)
    throw CreateError(path, SystemErrorText(errno));
}

}  // namespace

FileReplacement::FileReplacement(const fs::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  if (int error = s.target.Open(path); error != 0 || (error = s.target.FollowLinks()) != 0)
    throw CreateError(path, SystemErrorText(error));
  RemoveStaleTemporaryFiles(s.target);

  struct stat st {};
  const bool exists = ::fstatat(s.target.folder(), s.target.name().c_str(), &st, 0) == 0;
  if (!exists && errno != ENOENT) throw CreateError(path, SystemErrorText(errno));
  if (!exists) {
    s.Create(0666);
    return;
  }
  if (!S_ISREG(st.st_mode)) throw CreateError(path, NotRegularReason(st.st_mode));
  CheckWritable(path, s.target, st);
  const FileDescriptor original(::openat(s.target.folder(), s.target.name().c_str(),
                                         O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (original.get() < 0) throw CreateError(path, SystemErrorText(errno));
  s.MakeLike(st, original.get());
}

FileReplacement::FileReplacement(const fs::path& path, FileReader& original)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.held = original.held_;
  if (s.held == nullptr || original.hold_ != Hold::kUntilReplaced)
    throw std::logic_error("FileReplacement of a file read without a hold");
  s.target = std::move(s.held->location);  // the reader reads through its descriptor alone
  RemoveStaleTemporaryFiles(s.target);
  CheckWritable(path, s.target, s.held->read);
  s.MakeLike(s.held->read, s.held->fd.get());
}

FileReplacement::~FileReplacement() = default;

const std::vector<std::string>& FileReplacement::Notices() const { return state_->notices; }

std::string FileReplacement::Abandon() {
  State& s = *state_;
  std::string left;
  if (!s.name.empty() && ::unlinkat(s.target.folder(), s.name.c_str(), 0) != 0 && errno != ENOENT) {
    ::ftruncate(s.fd.get() >= 0 ? s.fd.get() : s.lock.get(), 0);
    left = QuotedForTerminal(s.name);
  }
  s.name.clear();
  state_.reset();
  return left;
}

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  // Another program opened the original for writing: the save would be
  // refused at its end, so it ends now, without converting the rest.
  if (s.held != nullptr && !s.held->LeaseKept()) throw ChangedError(s.path);
  s.flushed = false;
  if (const int error = WriteAll(s.fd.get(), bytes); error != 0)
    throw WriteError(ShownPath(s.path), SystemErrorText(error));
  s.written += bytes.size();
#ifdef __linux__
  if (s.written - s.write_back_from >= kWriteBackStep) {
    StartWriteBack(s.fd.get(), s.write_back_from, s.written - s.write_back_from);
    s.write_back_from = s.written;
  }
#endif
}

void FileReplacement::StartFlush() {
#ifdef __linux__
  State& s = *state_;
  if (s.written > s.write_back_from) {
    StartWriteBack(s.fd.get(), s.write_back_from, s.written - s.write_back_from);
    s.write_back_from = s.written;
  }
#endif
}

void FileReplacement::Flush() {
  State& s = *state_;
  if (s.flushed) return;
  if (::fsync(s.fd.get()) != 0) throw WriteError(ShownPath(s.path), SystemErrorText(errno));
  s.flushed = true;
  TellSaveStep(SaveStep::kFlushed, s.path);
}

void FileReplacement::Commit(fs::path* folder) {
  State& s = *state_;
  const HeldOriginal* held = s.held.get();
  if (held != nullptr && !held->complete)
    throw std::logic_error("FileReplacement committed before its original was read whole");
  Flush();
  const int at = s.target.folder();
  if (held != nullptr && !held->At(at, s.target.name().c_str(), true)) throw ChangedError(s.path);
  if (s.unnamed) s.Name();
  if (!s.fd.Close()) throw WriteError(ShownPath(s.path), SystemErrorText(errno));
  TellSaveStep(SaveStep::kChecked, s.path);
  if (held != nullptr) {
    s.ReplaceHeld();
  } else if (::renameat(at, s.name.c_str(), at, s.target.name().c_str()) != 0) {
    s.RenameFailed(errno);
  }
  s.name.clear();
  s.noted.Clear();
  s.lock.Reset(-1);
  s.held.reset();  // the lease goes with the old file
  // Many files renamed in one folder share one flush of it, at the end of
  // the command, where the folder can still be found by its path.
  if (folder == nullptr || !FolderPath(at, *folder)) {
    if (const int error = SyncFolder(s.target); error != 0)
      throw WriteError(ShownPath(s.path), SystemErrorText(error));
  }
  NoteFolder(at);
}

std::size_t FilesHeldAtOnce() {
  // Each holds four descriptors (its folder, the original, the new file and
  // that file's lock); a few more are kept for the rest of the program.
  constexpr rlim_t kPerFile = 4;
  constexpr rlim_t kKept = 16;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  if (limit.rlim_cur <= kKept + kPerFile) return 1;
  return static_cast<std::size_t>((limit.rlim_cur - kKept) / kPerFile);
}

void FlushFolder(const fs::path& folder) {
  if (const int error = SyncAndClose(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
    throw WriteError(ShownPath(folder), SystemErrorText(error));
}

}  // namespace zorvane
