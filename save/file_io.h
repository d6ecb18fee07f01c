// Reading and safely replacing whole files: the operating-system part of the
// rewrite. file_io_posix.cc and file_io_windows.cc implement it per platform;
// file_io.cc builds the whole-file helpers on top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/utf8.h"
#include "errors/errors.h"

namespace zorvane {

/// What tells one version of a file from another: the file itself (volume
/// and file number), its size, the last change of its contents and of its
/// metadata (rights, owner, links), in the platform's own units; 0 where the
/// platform has no such time.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// Memory for a file's bytes: not zero-filled, and for large sizes taken so
/// that filling it costs few page faults (huge pages where the system has
/// them). Moves, does not copy.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  /// Throws std::bad_alloc when the memory cannot be had.
  explicit ByteBuffer(std::size_t size);
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  /// Doubles the size (at least to 64 KiB), keeping the first `used` bytes,
  /// for input of unknown length. Throws std::bad_alloc; the buffer is then
  /// unchanged.
  void Grow(std::size_t used);

 private:
  void Release() noexcept;  // per platform

  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;  // taken from the system directly rather than new[]
};

/// Told, while a file is read, how many of its `size` bytes have been read:
/// once when it is open (0) and after each piece of kReadPiece bytes. May
/// throw to stop the read; the exception propagates from FileContents.
using ReadProgress = std::function<void(std::uint64_t read, std::uint64_t size)>;

/// The bytes read between two ReadProgress calls: small enough that a slow
/// disk or network share is still heard from (and can be stopped) often.
inline constexpr std::size_t kReadPiece = std::size_t{1} << 20;

struct HeldOriginal;  // per platform

/// How FileContents keeps the file once it is read.
enum class Hold {
  kNo,  ///< closed once read: for reading alone
  /// Held open until a FileReplacement made from it has put its new content
  /// in place or is dropped, so that the save can show that the file is
  /// still the one read: nobody can write it meanwhile without the save
  /// seeing it (see FileReplacement::Commit). A file that another program
  /// holds open for writing cannot be held and is refused (kCreate).
  kUntilReplaced,
};

/// A regular file read once from its start, piece by piece, and the stamp
/// of the version read. While it is read, other programs may read the file
/// but not write it where the platform can deny that (Windows).
class FileReader {
 public:
  /// Throws RewriteError (kOpen) when the file cannot be opened or is not a
  /// regular file (a folder, FIFO or device); with Hold::kUntilReplaced,
  /// kCreate when another program holds it open for writing.
  FileReader(const std::filesystem::path& path, Hold hold);
  ~FileReader();
  FileReader(FileReader&&) noexcept;
  FileReader& operator=(FileReader&&) noexcept;

  /// The size of the version read, as it was opened.
  std::uint64_t size() const { return stamp_.size; }
  const FileStamp& stamp() const { return stamp_; }

  /// Fills `into` with the next bytes; fewer only at the end of the file as
  /// sized, 0 there. Throws RewriteError (kOpen) when the read fails.
  std::size_t Read(std::span<char> into);

  /// Fills `into` with the bytes from `offset` on, without moving on, for a
  /// look ahead; fewer only at the end. Throws as Read.
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into);

  /// Once Read has given every byte: throws ChangedError when the file was
  /// cut short, grew or was written to while it was read, since what was
  /// read is then no version of the file that ever existed whole. With
  /// Hold::kNo, lets the file go.
  void Finish();

 private:
  friend class FileReplacement;
  std::filesystem::path path_;  // for messages
  FileStamp stamp_;
  std::uint64_t position_ = 0;
  Hold hold_ = Hold::kNo;
  std::shared_ptr<HeldOriginal> held_;  // open until Finish, or with its replacement
};

/// A regular file's bytes, read whole into memory that is not zero-filled
/// first, their UTF-8 checked piece by piece as they were read (see
/// Utf8Check), and the stamp of the version read.
class FileContents {
 public:
  /// Throws as FileReader and FileReader::Finish, and kOpen when the file
  /// does not fit in memory.
  explicit FileContents(const std::filesystem::path& path, const ReadProgress& progress = {},
                        Hold hold = Hold::kNo);

  std::string_view bytes() const { return {data_.data(), data_.size()}; }
  CheckedBytes checked() const { return {bytes(), first_invalid_}; }
  const FileStamp& stamp() const { return reader_.stamp(); }

 private:
  friend class FileReplacement;
  FileReader reader_;
  ByteBuffer data_;
  std::optional<std::size_t> first_invalid_;
};

/// A step of a save, told to the hook that tests set to race it.
enum class SaveStep {
  kFlushed,  ///< the new content is on disk, not yet in place
  kChecked,  ///< the original was last seen unchanged; its replacement comes next
  kPlaced,   ///< the new content is at the path; the original is checked once more
};

/// Called at each SaveStep of every save with the path saved, for tests
/// that make another program's change fall exactly between two steps. Set it
/// before any save starts; empty by default.
void SetSaveStepHook(std::function<void(SaveStep, const std::filesystem::path&)> hook);

/// Tells the hook, if one is set, that a save of `path` reached `step`.
void TellSaveStep(SaveStep step, const std::filesystem::path& path);

/// Replaces the contents of a file so that the file at the path is at every
/// moment either the old one or the new one whole. The new bytes go to a
/// temporary file in the same folder (unnamed until the commit where the
/// system allows), which is flushed to disk and put in place of the file;
/// then the folder is flushed. A symbolic link is followed (its target is
/// replaced, the link stays). The new file keeps the old one's access
/// rights: permission bits, owner and group where allowed, ACL and extended
/// attributes (POSIX), attributes and security descriptor (Windows).
///
/// Until Commit succeeds the original is untouched; a replacement destroyed
/// before that (an error, a cancel) removes its temporary file.
class FileReplacement {
 public:
  /// A replacement of whatever the path holds, with no check that it is
  /// still what someone read (the file may not exist yet). Throws
  /// RewriteError kCreate when the file may not be written by this process
  /// (read-only, even for an administrator; hidden or system file on
  /// Windows; no write right; held open by another program), is not a
  /// regular file, or the temporary file cannot be made with the original's
  /// access rights.
  explicit FileReplacement(const std::filesystem::path& path);

  /// A replacement of the file that `original` reads with
  /// Hold::kUntilReplaced, which shares its hold and keeps it once the
  /// reader is gone: the new content may be written while the original is
  /// still read. Commit puts the new content in place only if the file is
  /// still the version read, read whole (FileReader::Finish). Throws as the
  /// constructor above.
  FileReplacement(const std::filesystem::path& path, FileReader& original);

  /// The same for a file read whole.
  FileReplacement(const std::filesystem::path& path, FileContents& original)
      : FileReplacement(path, original.reader_) {}

  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Appends `bytes` to the new content. Throws RewriteError kWrite when
  /// writing fails (disk full, file-size limit).
  void Write(std::string_view bytes);

  /// Starts writing the new content to disk without waiting for it, so
  /// that the flushes of several replacements overlap and Flush has little
  /// left to wait for. Nothing where the system has no such call.
  void StartFlush();

  /// Flushes the new content to disk and waits for it, so that a batch of
  /// replacements can all be flushed before the first is put in place.
  /// Throws RewriteError kWrite when the flush fails (a disk error); the
  /// original is then untouched. Nothing more once done, until the next Write.
  void Flush();

  /// Flushes the new content to disk unless Flush did, and puts it in
  /// place. For a replacement made from a held original, nothing is replaced when the file is no
  /// longer the version read (another program wrote, truncated, replaced, removed it or changed its
  /// rights) or may still be written through a descriptor opened meanwhile: the file stays as the
  /// other program left it and RewriteError kOpen says that it changed (ChangedError). Throws
  /// kWrite when a flush fails (the file's, or its folder's once the new content is in place),
  /// kCreate when the rename fails. With `folder`, the folder is not flushed; its path is stored
  /// there for the caller to flush once for many files (FlushFolder).
  void Commit(std::filesystem::path* folder = nullptr);

  /// Drops the new content without putting it in place, as the destructor
  /// does. Returns the name of a temporary file that could not be removed
  /// (a folder made read-only meanwhile): emptied, left for a later save to
  /// remove, and to be told to the user; empty otherwise.
  std::string Abandon();

  /// What the new file could not keep of the original's metadata (its owner
  /// when the process may not give a file away, a set-group-ID bit), and
  /// the other names of a file with several, which keep the old content:
  /// one text each for the user, once the constructor has returned. A
  /// rename cannot keep a file's owner: the new file is the writer's.
  const std::vector<std::string>& Notices() const;

 private:
  struct State;  // per platform
  std::unique_ptr<State> state_;
};

/// How many files held for their replacement (a FileReader with
/// Hold::kUntilReplaced and its FileReplacement) this process may keep open
/// at once, within its limit of open files, at least 1.
std::size_t FilesHeldAtOnce();

/// Flushes a folder's entries to disk (a rename in it), where the system
/// allows: a file system that refuses to flush folders is left as it is.
/// Throws RewriteError kWrite when the flush fails (a disk error). Nothing on
/// Windows, where the rename itself is written through.
void FlushFolder(const std::filesystem::path& folder);

}  // namespace zorvane
