// Windows file access for the rewrite.
//
// The new content is written to a temporary file beside the target, kept
// open (shared with no one, so that no other save's clean-up can remove it)
// and renamed over the target through that handle: on one volume a single
// step, which either happens whole or not at all.
//
// A rewrite's original is held open from its first read, shared for reading
// only, so that no other program can write, rename or delete it meanwhile.
// Windows (and Wine) refuse to replace a file that any process has open,
// this one's hold included: the hold is let go just before the rename, and
// a second name given to the original beforehand shows afterwards whether
// anyone wrote it in between, in which case it goes back to the path. A
// rename refused because another program has the file open is tried again
// only once the file is held again and found to be the version read (stamp
// and bytes). Not seen: another program that renames a file over the path,
// or removes it, in the moment between letting go and the rename; Windows
// has no exchange of two names that would show it.
//
// ReplaceFileW is not used: when it fails with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT or ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 it
// leaves no file at the path (the original renamed away or deleted), which a
// user must never see; it takes paths, not the temporary file's handle; and
// it replaces the file with none of the checks above. What it would carry
// over that a rename does not, the temporary file takes from the original
// before it is written: the attributes, the creation time, the security
// descriptor, compression, encryption and the alternate data streams (such as
// Zone.Identifier; see file_carry_windows.h). What cannot be kept is refused
// with a message, never dropped. The temporary files' names and the clean-up
// of those that runs ended hard left are in temporary_files_windows.cc.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/utf8.h"
#include "errors/errors.h"
#include "platform/error_text.h"
#include "platform/error_text_windows.h"
#include "platform/final_path_windows.h"
#include "platform/system_path_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "save/content_digest.h"
#include "save/file_carry_windows.h"
#include "save/file_io.h"
#include "save/temporary_files_windows.h"
#include "signals/interrupt.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// The stamp of an open file; false when the system cannot tell it.
bool ReadStamp(HANDLE file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(file, &info) ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return false;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = basic.LastWriteTime.QuadPart;
  stamp.changed = basic.ChangeTime.QuadPart;
  return true;
}

// Zorvane's own reasons that only Windows gives.
constexpr std::string_view kOpenInAnotherProgram = "ほかのプログラムがファイルを開いています";

// How many times, 100 ms apart, a save waits for another program to let a
// file go (virus scanners and search indexers open a file just written for
// a moment).
constexpr int kWaits = 5;
// How many more, once a save has ended, it waits to remove the second name
// it gave the original (see RemoveSecondName).
constexpr int kLastWaits = 30;

// Whether a failed open or rename says that another process has the file open.
bool OpenElsewhere(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// The digest of a file's bytes, read through `file` from its start; nullopt
// when they cannot be read.
std::optional<std::uint64_t> DigestOf(HANDLE file) {
  if (!::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return std::nullopt;
  std::vector<char> piece(kReadPiece);
  ContentDigest digest;
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr))
      return std::nullopt;
    if (got == 0) return digest.value();
    digest.Add({piece.data(), static_cast<std::size_t>(got)});
  }
}

// The stamp of what `path` names now; false when it names nothing readable.
bool StampAt(const std::wstring& path, FileStamp& stamp) {
  const UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && ReadStamp(file.get(), stamp);
}

// A final path as the system told it, in the \\?\ form; `fallback` when it
// could not be told.
std::wstring Told(const std::wstring& final, const std::wstring& fallback) {
  return final.starts_with(LR"(\\?\)") ? final : fallback;
}

// The path the system finally reaches through `system`: a symbolic link's
// or junction's target (also a Unix link under Wine, which shows as a plain
// file); `system` itself when it names nothing yet or cannot be told.
std::wstring FinalTarget(const std::wstring& system) { return Told(FinalPathOf(system), system); }

// Why a file cannot be held: another program writes it (and lets others
// read it alongside), or holds it in a way that shares nothing.
std::string_view HolderReason(const std::wstring& name) {
  const UniqueHandle reader(::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return reader.valid() ? kOpenForWriting : kOpenInAnotherProgram;
}

// Renames the open file `file` to `target` (a \\?\ path), replacing what
// is there. Through the handle, so that the file renamed is the one
// written, open until it is in place. The name is given whole, in the
// system's own form (\??\): Wine takes a bare name as relative to the
// current folder rather than the file's. FileRenameInfo rather than
// FileRenameInfoEx: the latter's POSIX semantics would replace a file that
// another program still has open, whose writes would then be lost. With the
// hold shared for reading and deletion only, no writer could have it open,
// and the hold could then be kept through the rename instead of let go; but
// Wine 8 answers FileRenameInfoEx with ERROR_INVALID_PARAMETER whatever its
// flags, and Windows has it only from 10 1809 on NTFS: the plain rename would
// stay for everything else, and the new path could not be tested here.
bool RenameTo(HANDLE file, const std::wstring& target) {
  const std::wstring name = LR"(\??\)" + target.substr(4);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
}

// Refuses what the user marked as not to be written, even where the system
// would let this process write it (an administrator's).
void CheckAttributes(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw CreateError(path, kReadOnly);
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
    throw CreateError(path, kHiddenOrSystem);
}

}  // namespace

// From this size on, a buffer comes straight from the system: its pages are
// committed as they are first touched, and returned whole when it goes.
constexpr std::size_t kMappedFrom = 4 << 20;

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
  if (size < kMappedFrom) {
    data_ = new char[size == 0 ? 1 : size];
    return;
  }
  void* memory = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(memory);
  mapped_ = true;
}

void ByteBuffer::Release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::VirtualFree(data_, 0, MEM_RELEASE);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
}

// The original of a rewrite, held open from its first read until just
// before it is replaced, shared for reading only: no one else can write it,
// nor rename or delete it, meanwhile.
struct HeldOriginal {
  UniqueHandle file;    // read access
  std::wstring target;  // where it is (a link's target), in the \\?\ form
  BY_HANDLE_FILE_INFORMATION info{};
  FileStamp read;                     // as it was read
  std::int64_t changed = 0;           // its change time as last seen held
  std::uint64_t digest = 0;           // of the bytes read
  ContentDigest reading;              // of the bytes read so far
  bool complete = false;              // read whole, and found to be one version of the file
  DWORD write_error = ERROR_SUCCESS;  // opening it for writing, just before the hold

  // Whether `now` is the file read, with the same contents, and
  // (`with_changed`) the same metadata as when last seen held.
  bool Same(const FileStamp& now, bool with_changed) const {
    return now.volume == read.volume && now.file == read.file && now.size == read.size &&
           now.modified == read.modified && (!with_changed || now.changed == changed);
  }
};

FileReader::~FileReader() = default;
FileReader::FileReader(FileReader&&) noexcept = default;
FileReader& FileReader::operator=(FileReader&&) noexcept = default;

FileReader::FileReader(const fs::path& path, Hold hold)
    : path_(path), hold_(hold), held_(std::make_shared<HeldOriginal>()) {
  const std::wstring name = SystemPath(path);
  const bool held = hold == Hold::kUntilReplaced;
  DWORD write_error = ERROR_SUCCESS;
  if (held) {
    // Asked before the hold, whose sharing then refuses every writer, this
    // process too: whether this process may write the file, which the
    // replacement needs (a rename needs only the folder's right).
    const UniqueHandle writable(::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writable.valid()) write_error = ::GetLastError();
  }
  // Others may read the file meanwhile but not write it.
  UniqueHandle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // Another program could still write into the file after it is replaced,
    // and its writes would be lost.
    if (held && error == ERROR_SHARING_VIOLATION) throw CreateError(path, HolderReason(name));
    throw OpenError(path, WindowsErrorText(error));
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw OpenError(path, kNotRegularFile);
  if (!ReadStamp(file.get(), stamp_)) throw OpenError(path, LastWindowsErrorText());
  HeldOriginal& h = *held_;
  if (held) {
    if (!::GetFileInformationByHandle(file.get(), &h.info))
      throw OpenError(path, LastWindowsErrorText());
    h.target = Told(FinalPathOf(file.get()), name);
    h.read = stamp_;
    h.changed = stamp_.changed;
    h.write_error = write_error;
  }
  h.file = std::move(file);
}

std::size_t FileReader::Read(std::span<char> into) {
  const std::uint64_t left = stamp_.size - position_;
  const std::size_t got = ReadAt(
      position_, into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left))));
  if (hold_ == Hold::kUntilReplaced) held_->reading.Add({into.data(), got});
  position_ += got;
  return got;
}

std::size_t FileReader::ReadAt(std::uint64_t offset, std::span<char> into) {
  // Every read says where it reads, so a look ahead never moves the next one.
  std::size_t filled = 0;
  while (filled < into.size()) {
    const std::uint64_t at = offset + filled;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(into.size() - filled, std::size_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(held_->file.get(), into.data() + filled, want, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      throw OpenError(path_, LastWindowsErrorText());
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

void FileReader::Finish() {
  // One byte more than the size asks whether the file grew; no one can write
  // it while it is open here, so a difference means a file system that does
  // not keep the promise, and the read is refused rather than cut short.
  char extra = 0;
  if (position_ != stamp_.size || ReadAt(position_, {&extra, 1}) != 0) throw ChangedError(path_);
  if (hold_ == Hold::kNo) {
    held_.reset();
    return;
  }
  held_->digest = held_->reading.value();
  held_->complete = true;
}

struct FileReplacement::State {
  fs::path path;                       // as given, for messages
  std::wstring target;                 // absolute, in the \\?\ form
  std::wstring temp;                   // until it is in place
  UniqueHandle file;                   // the new content, open until it is in place
  std::shared_ptr<HeldOriginal> held;  // the version read, for a rewrite
  std::wstring second_name;            // of the held original, while it is let go
  NotedTemporaryFile noted;
  std::vector<std::string> notices;
  bool flushed = false;  // since the last write

  ~State() {
    if (!temp.empty()) {
      // The handle first: a file still open here cannot be deleted (and one
      // marked for deletion goes with its handle).
      if (file.valid()) file.Close();
      ::DeleteFileW(temp.c_str());
      noted.Clear();
    }
    if (!second_name.empty()) {
      held.reset();  // its hold shares no deletion
      RemoveSecondName();
    }
  }

  // Removes the held original's second name. A program that has the file
  // open without sharing its deletion (the one a refused rename waited for,
  // still writing when the save gave up) keeps the name from going: it is
  // waited for a while longer, as only the save knows the name is its own;
  // past that, a later save's clean-up removes it.
  void RemoveSecondName() {
    for (int waits = 0; waits <= kLastWaits; ++waits) {
      if (::DeleteFileW(second_name.c_str())) break;
      const DWORD error = ::GetLastError();
      if (!OpenElsewhere(error)) break;
      ::Sleep(100);
    }
    second_name.clear();
  }

  // Makes the temporary file with what the original (`original`, described
  // by `info`; none for a new file) carries (see file_carry_windows.h).
  void MakeLike(HANDLE original, const BY_HANDLE_FILE_INFORMATION* info);

  // Puts the new file in place through its handle. Returns 0 or the
  // system's error; the temporary file stays marked for deletion unless
  // it was renamed.
  DWORD Place() {
    DeleteOnClose(file.get(), false);
    if (RenameTo(file.get(), target)) {
      temp.clear();
      noted.Clear();
      return 0;
    }
    const DWORD error = ::GetLastError();
    DeleteOnClose(file.get(), true);
    return error;
  }

  // Puts the new file in place of the held original if it is still the
  // version read, else throws ChangedError and leaves the file as the other
  // program left it.
  void PlaceHeld();

  // Gives the held original a second name, so that it can still be looked
  // at after the rename once it has been let go. Not where the file system
  // has no hard links (FAT): there the moment between letting it go and the
  // rename is not watched.
  void NameTwice() {
    std::mt19937_64 random = SeededRandom();
    std::wstring name = TempName(target, random) + std::wstring(kSecondNameEnd);
    if (!::CreateHardLinkW(name.c_str(), target.c_str(), nullptr)) return;
    second_name = std::move(name);
    FileStamp now;
    if (ReadStamp(held->file.get(), now)) held->changed = now.changed;  // the link changes it
  }

  // After a refused rename: waits for the other program to let the file go
  // and holds it again, if it is still the version read (stamp and bytes).
  // False when it stays open past the waits left.
  bool Retake(int& waits) {
    HeldOriginal& h = *held;
    while (waits < kWaits) {
      ++waits;
      ::Sleep(100);
      UniqueHandle again(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!again.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) continue;  // written still
        if (error == ERROR_FILE_NOT_FOUND) throw ChangedError(path);
        throw CreateError(path, WindowsErrorText(error));
      }
      FileStamp now;
      if (!ReadStamp(again.get(), now) || !h.Same(now, true) || DigestOf(again.get()) != h.digest)
        throw ChangedError(path);
      h.file = std::move(again);
      return true;
    }
    return false;
  }

  // After the rename: whether anyone wrote the original between letting it
  // go and the rename, seen through its second name. If so it goes back to the path as the
  // other program left it, and the save is refused. Its change time is not
  // compared: losing its name at the rename changes it. Its bytes are: a
  // write of as many bytes may leave the write time as it was (within one
  // tick of FAT's or exFAT's clock, or with NTFS storing the time late).
  void CheckSecondName() {
    if (second_name.empty()) return;
    const HeldOriginal& h = *held;
    bool same = false;
    for (int waits = 0;; ++waits) {
      const UniqueHandle old(::CreateFileW(second_name.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      FileStamp now;
      if (old.valid()) {
        same = ReadStamp(old.get(), now) && h.Same(now, false) && DigestOf(old.get()) == h.digest;
        break;
      }
      const DWORD error = ::GetLastError();
      // Gone (a clean-up took it, which waits a minute for that): there is
      // nothing left to compare or to put back.
      same = error == ERROR_FILE_NOT_FOUND;
      if (error != ERROR_SHARING_VIOLATION || waits == kWaits) break;
      ::Sleep(100);  // opened through another of its names: looked at once let go
    }
    if (same) {
      RemoveSecondName();
      return;
    }
    for (int waits = 0; waits <= kWaits; ++waits) {
      if (::MoveFileExW(second_name.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        second_name.clear();
        throw ChangedError(path);
      }
      ::Sleep(100);
    }
    // Left where it is, and said so: removing it would lose what the other
    // program wrote.
    const std::wstring left = std::exchange(second_name, {});
    throw CannotRewriteError(
        path, std::string(kChangedWhileRewritten) + "。ほかのプログラムの内容は " +
                  Utf8Text(left.substr(left.find_last_of(L'\\') + 1)) + " に残っています");
  }
};

void FileReplacement::State::MakeLike(HANDLE original, const BY_HANDLE_FILE_INFORMATION* info) {
  if (info != nullptr && info->nNumberOfLinks > 1)
    notices.push_back(OtherNamesNotice(path, info->nNumberOfLinks - 1));
  TemporaryFile made = CreateTemporaryLike(
      path, target, original, info != nullptr ? info->dwFileAttributes : 0, noted, notices);
  temp = std::move(made.name);
  file = std::move(made.file);
  NoteOwnTemporaryFile(target);
  if (original != nullptr) CarryOver(path, original, *info, target, file.get(), temp);
}

void FileReplacement::State::PlaceHeld() {
  HeldOriginal& h = *held;
  FileStamp now;
  if (!ReadStamp(h.file.get(), now) || !h.Same(now, true) || !StampAt(target, now) ||
      !h.Same(now, true))
    throw ChangedError(path);
  // Windows refuses to replace a file that any process has open, this
  // one's hold included: it is let go just before the rename, and looked at
  // through a second name afterwards.
  NameTwice();
  h.file.Close();
  TellSaveStep(SaveStep::kChecked, path);
  for (int waits = 0;;) {
    const DWORD error = Place();
    if (error == 0) break;
    if (!OpenElsewhere(error)) throw CreateError(path, WindowsErrorText(error));
    // Another program has the file open. Never renamed again without the
    // file held again first and found to be the version read: that program
    // may have written it.
    if (!Retake(waits)) throw CreateError(path, kOpenInAnotherProgram);
    h.file.Close();
  }
  TellSaveStep(SaveStep::kPlaced, path);
  file.Close();  // the new file: a rename back replaces it
  CheckSecondName();
}

FileReplacement::FileReplacement(const fs::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  // A link's target is replaced, so that the link stays a link.
  s.target = FinalTarget(SystemPath(path));
  RemoveStaleTemporaryFiles(s.target);

  // The original, opened as creating it anew for writing would be: sharing
  // with no one, so a file open in another program is refused.
  const DWORD attributes = ::GetFileAttributesW(s.target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
      throw CreateError(path, WindowsErrorText(error));
    s.MakeLike(nullptr, nullptr);
    return;
  }
  CheckAttributes(path, attributes);
  const UniqueHandle original(
      ::CreateFileW(s.target.c_str(), GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!original.valid()) throw CreateError(path, LastWindowsErrorText());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(original.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(original.get(), &info))
    throw CreateError(path, kNotRegularFile);
  s.MakeLike(original.get(), &info);
}

FileReplacement::FileReplacement(const fs::path& path, FileReader& original)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.held = original.held_;
  if (s.held == nullptr || original.hold_ != Hold::kUntilReplaced)
    throw std::logic_error("FileReplacement of a file read without a hold");
  s.target = s.held->target;
  RemoveStaleTemporaryFiles(s.target);
  CheckAttributes(path, s.held->info.dwFileAttributes);
  if (const DWORD error = s.held->write_error; error != ERROR_SUCCESS)
    throw CreateError(path, error == ERROR_SHARING_VIOLATION ? std::string(kOpenInAnotherProgram)
                                                             : WindowsErrorText(error));
  s.MakeLike(s.held->file.get(), &s.held->info);
}

FileReplacement::~FileReplacement() = default;

const std::vector<std::string>& FileReplacement::Notices() const { return state_->notices; }

std::string FileReplacement::Abandon() {
  State& s = *state_;
  std::string left;
  if (!s.temp.empty()) {
    if (s.file.valid()) s.file.Close();
    if (!::DeleteFileW(s.temp.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
      left = QuotedForTerminal(Utf8Text(s.temp.substr(s.temp.find_last_of(L'\\') + 1)));
    s.temp.clear();
    s.noted.Clear();
  }
  state_.reset();
  return left;
}

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  s.flushed = false;
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(s.file.get(), bytes.data(), want, &written, nullptr))
      throw WriteError(ShownPath(s.path), LastWindowsErrorText());
    if (written == 0) throw WriteError(ShownPath(s.path), WindowsErrorText(ERROR_WRITE_FAULT));
    bytes.remove_prefix(written);
  }
}

// Windows starts no write-back on request: each file's flush waits in turn.
void FileReplacement::StartFlush() {}

void FileReplacement::Flush() {
  State& s = *state_;
  if (s.flushed) return;
  if (!::FlushFileBuffers(s.file.get()))
    throw WriteError(ShownPath(s.path), LastWindowsErrorText());
  s.flushed = true;
  TellSaveStep(SaveStep::kFlushed, s.path);
}

void FileReplacement::Commit(fs::path* folder) {
  State& s = *state_;
  if (s.held != nullptr && !s.held->complete)
    throw std::logic_error("FileReplacement committed before its original was read whole");
  Flush();
  if (s.held != nullptr) {
    s.PlaceHeld();
  } else {
    TellSaveStep(SaveStep::kChecked, s.path);
    if (const DWORD error = s.Place(); error != 0)
      throw CreateError(s.path, OpenElsewhere(error) ? std::string(kOpenInAnotherProgram)
                                                     : WindowsErrorText(error));
    TellSaveStep(SaveStep::kPlaced, s.path);
    s.file.Close();
  }
  if (folder != nullptr) *folder = fs::path(s.target).parent_path();
}

// Windows sets no limit on a process's handles that a run could reach.
std::size_t FilesHeldAtOnce() { return SIZE_MAX; }

void FlushFolder(const fs::path&) {}

}  // namespace zorvane
