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
// Zone.Identifier). What cannot be kept is refused with a message, never
// dropped.
#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/utf8.h"
#include "errors/errors.h"
#include "platform/error_text.h"
#include "platform/error_text_windows.h"
#include "platform/final_path_windows.h"
#include "platform/local_memory_windows.h"
#include "platform/system_path_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "save/clean_folders.h"
#include "save/content_digest.h"
#include "save/file_io.h"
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

// A name beside the target for the new content, unpredictable so that a
// stale one (left by a killed run) or one made by someone else is never
// taken for ours. Long names are cut, so that the temporary name stays
// within the 255 units a name may have even when the target's name is that
// long; the cut never parts a surrogate pair.
std::wstring TempName(const std::wstring& target, std::mt19937_64& random) {
  constexpr std::size_t kKept = 200;
  const std::size_t slash = target.find_last_of(L'\\');
  std::wstring name = target.substr(slash + 1);
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
    name.resize(cut);
  }
  wchar_t suffix[17];
  const std::uint64_t value = random();
  for (int i = 0; i < 16; ++i) suffix[i] = L"0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
  suffix[16] = L'\0';
  return target.substr(0, slash + 1) + L"." + name + L".zorvane-" + suffix;
}

std::mt19937_64 SeededRandom() {
  std::random_device device;
  std::seed_seq seed{device(),
                     device(),
                     device(),
                     device(),
                     static_cast<unsigned>(::GetCurrentProcessId()),
                     static_cast<unsigned>(::GetTickCount64())};
  return std::mt19937_64(seed);
}

// The original's security descriptor, for the temporary file to be created
// with: its owner where this process may set it, and its access list with
// its protection from inheritance, so that the new file is never readable by
// more users than the original, not even for a moment. (Set afterwards with
// SetSecurityInfo, Wine widens the list: the mode of the Unix file it makes
// grants everyone reading.) Inherited entries come back from the folder,
// which both files share.
struct Security {
  std::unique_ptr<void, LocalFreer> descriptor;
  PSID owner = nullptr;  // inside the descriptor
};

bool ReadSecurity(HANDLE file, SECURITY_INFORMATION what, Security& security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = ::GetSecurityInfo(file, SE_FILE_OBJECT, what, &security.owner, nullptr, nullptr,
                                      nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return false;
  }
  security.descriptor.reset(descriptor);
  return true;
}

// "DOMAIN\user" for an account, or its SID as text.
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  if (sid != nullptr &&
      ::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return Utf8Text(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return "?";
  const std::unique_ptr<void, LocalFreer> owner_of_text(text);
  return Utf8Text(text);
}

// Zorvane's own reasons that only Windows gives.
constexpr std::string_view kOpenInAnotherProgram = "ほかのプログラムがファイルを開いています";
constexpr std::string_view kStreamsNotKept =
    "ファイルの代替データ ストリームを新しいファイルに写せません";
constexpr std::string_view kEncryptionNotKept =
    "ファイルの暗号化 (EFS) を新しいファイルに保てません";
constexpr std::string_view kCompressionNotKept = "ファイルの圧縮を新しいファイルに保てません";

// How a second name of a held original ends, after a temporary file's name.
constexpr std::wstring_view kSecondNameEnd = L".old";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
// another program still has open, whose writes would then be lost.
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

// Whether a file system answers `error` to a question it has no answer for
// (a stream list on FAT, or under Wine, which has no such streams).
bool Unanswered(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_HANDLE_EOF;
}

// Refuses what the user marked as not to be written, even where the system
// would let this process write it (an administrator's).
void CheckAttributes(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw CreateError(path, kReadOnly);
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
    throw CreateError(path, kHiddenOrSystem);
}

// Asks the system to delete the file when its last handle closes, so that a
// process ended hard (Task Manager, a console closed past its grace time)
// leaves no temporary file; cleared just before the rename. False where the
// file system cannot.
bool DeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Whether a second name of an original has been left alone for a minute:
// a live save lets its original go for a moment before its rename, and
// looks at it through that name afterwards.
bool LeftAlone(const std::wstring& path) {
  const UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_BASIC_INFO basic{};
  if (!file.valid() ||
      !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return false;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::int64_t ticks = (std::int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return ticks - basic.ChangeTime.QuadPart > std::int64_t{60} * 10'000'000;
}

// The folder of `target`, with its final separator.
std::wstring FolderOf(const std::wstring& target) {
  return target.substr(0, target.find_last_of(L'\\') + 1);
}

// A folder's last write time, for CleanFolders.
std::optional<std::int64_t> LastWriteTime(const std::wstring& folder) {
  // A drive's root keeps its separator: without it the name is the volume's.
  std::wstring name = folder;
  if (name.size() > 1 && name.back() == L'\\' && name[name.size() - 2] != L':') name.pop_back();
  const UniqueHandle handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_BASIC_INFO basic{};
  if (!handle.valid() ||
      !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  return basic.LastWriteTime.QuadPart;
}

CleanFolders<std::wstring>& Cleaned() {
  static CleanFolders<std::wstring> folders;
  return folders;
}

// Notes `folder` as looked through as it is now: after a listing, or after
// this process made its own temporary file in a folder it had looked
// through, which is no other process's change.
void NoteFolder(const std::wstring& folder) {
  if (const std::optional<std::int64_t> time = LastWriteTime(folder)) {
    Cleaned().Note(folder, *time);
  } else {
    Cleaned().Forget(folder);
  }
}

// Removes the temporary files that runs ended hard left in the target's
// folder, whichever file they were written for: those that no process holds
// open (a live writer's handle shares no deletion), and second names of
// originals left alone for a minute. A folder is looked through again only
// when another process has changed it since (CleanFolders). Best effort:
// what cannot be listed or removed stays.
void RemoveStaleTemporaryFiles(const std::wstring& target) {
  const std::wstring folder = FolderOf(target);
  if (const std::optional<std::int64_t> time = LastWriteTime(folder);
      time && Cleaned().Clean(folder, *time))
    return;
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileExW((folder + L".*.zorvane-*").c_str(), FindExInfoBasic, &data,
                                      FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) NoteFolder(folder);
    return;
  }
  constexpr std::wstring_view kMark = L".zorvane-";
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring name = data.cFileName;
    const std::size_t mark = name.rfind(kMark);
    if (mark == std::wstring::npos) continue;
    std::wstring_view digits = std::wstring_view(name).substr(mark + kMark.size());
    const bool second_name = digits.ends_with(kSecondNameEnd);
    if (second_name) digits.remove_suffix(kSecondNameEnd.size());
    if (digits.size() != 16 || digits.find_first_not_of(L"0123456789abcdef") != digits.npos)
      continue;
    const std::wstring path = folder + name;
    if (!second_name || LeftAlone(path)) ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  NoteFolder(folder);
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
  // by `info`; none for a new file) carries: security descriptor,
  // attributes, creation time, encryption, compression, alternate streams.
  void MakeLike(HANDLE original, const BY_HANDLE_FILE_INFORMATION* info);

  // Copies the original's alternate data streams (Zone.Identifier, which
  // tells where a download came from, among them) into the new file.
  void CopyStreams(HANDLE original);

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
  const DWORD attributes = info != nullptr ? info->dwFileAttributes : 0;
  if (info != nullptr && info->nNumberOfLinks > 1)
    notices.push_back(OtherNamesNotice(path, info->nNumberOfLinks - 1));
  Security security;
  if (original != nullptr &&
      !ReadSecurity(original, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, security))
    throw CreateError(path, LastWindowsErrorText());
  // Encrypted from its creation, with this user's key as the original's
  // contents are, never written in clear first.
  const DWORD create_attributes = (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0
                                      ? FILE_ATTRIBUTE_ENCRYPTED
                                      : FILE_ATTRIBUTE_NORMAL;
  std::mt19937_64 random = SeededRandom();
  for (int attempt = 0;; ++attempt) {
    std::wstring name = TempName(target, random);
    noted.Set(0, name.c_str());
    SECURITY_ATTRIBUTES security_attributes{sizeof security_attributes, security.descriptor.get(),
                                            FALSE};
    // Shared with no one: while it is open, no other save takes it for stale.
    UniqueHandle created(::CreateFileW(
        name.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | DELETE, 0,
        original != nullptr ? &security_attributes : nullptr, CREATE_NEW, create_attributes,
        nullptr));
    if (created.valid()) {
      DeleteOnClose(created.get(), true);
      temp = std::move(name);
      file = std::move(created);
      if (const std::wstring folder = FolderOf(target); Cleaned().Known(folder)) NoteFolder(folder);
      break;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_OWNER && security.owner != nullptr) {
      // Giving a file to another user needs a privilege ordinary users lack:
      // the new file is this user's, and the user is told.
      Security mine;
      if (!ReadSecurity(original, DACL_SECURITY_INFORMATION, mine))
        throw CreateError(path, LastWindowsErrorText());
      const std::string from = AccountName(security.owner);
      security = std::move(mine);
      HANDLE token = nullptr;
      std::string to = "?";
      if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buffer[256];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size))
          to = AccountName(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
        ::CloseHandle(token);
      }
      std::string notice = "ファイル ";
      notice.append(ShownPath(path)).append(" の所有者が ").append(from).append(" から ");
      notice.append(to).append(" に変わりました。");
      notices.push_back(std::move(notice));
      continue;
    }
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw CreateError(path, WindowsErrorText(error));
  }
  if (original == nullptr) return;

  BY_HANDLE_FILE_INFORMATION made{};
  if ((attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0 &&
      (!::GetFileInformationByHandle(file.get(), &made) ||
       (made.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) == 0))
    throw CreateError(path, kEncryptionNotKept);
  if ((attributes & FILE_ATTRIBUTE_COMPRESSED) != 0) {
    USHORT format = COMPRESSION_FORMAT_DEFAULT;
    DWORD returned = 0;
    if (!::DeviceIoControl(file.get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                           &returned, nullptr))
      throw CreateError(path, kCompressionNotKept);
  }
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = info->ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(info->ftCreationTime.dwHighDateTime);
  // Attributes that only other calls set (compression, sparse, encryption)
  // are set above or left to the folder's defaults.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                              FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
  basic.FileAttributes =
      (attributes & kSettable) != 0 ? attributes & kSettable : FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic))
    throw CreateError(path, LastWindowsErrorText());
  CopyStreams(original);
}

void FileReplacement::State::CopyStreams(HANDLE original) {
  std::vector<std::uint64_t> list(std::size_t{8} * 1024);
  while (!::GetFileInformationByHandleEx(original, FileStreamInfo, list.data(),
                                         static_cast<DWORD>(list.size() * sizeof list[0]))) {
    const DWORD error = ::GetLastError();
    if (Unanswered(error)) return;  // no streams there
    if (error != ERROR_MORE_DATA || list.size() > (std::size_t{1} << 24))
      throw CreateError(path, kStreamsNotKept);
    list.resize(list.size() * 2);
  }
  const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(list.data());
  while (true) {
    const std::wstring name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
    if (name != L"::$DATA") {
      const UniqueHandle from(::CreateFileW((target + name).c_str(), GENERIC_READ, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
      const UniqueHandle to(::CreateFileW((temp + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!from.valid() || !to.valid()) throw CreateError(path, kStreamsNotKept);
      std::vector<char> piece(std::size_t{64} * 1024);
      DWORD got = 0;
      while (
          ::ReadFile(from.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) &&
          got > 0) {
        DWORD written = 0;
        if (!::WriteFile(to.get(), piece.data(), got, &written, nullptr) || written != got)
          throw CreateError(path, kStreamsNotKept);
      }
      if (got != 0) throw CreateError(path, kStreamsNotKept);
    }
    if (entry->NextEntryOffset == 0) break;
    entry = reinterpret_cast<const FILE_STREAM_INFO*>(reinterpret_cast<const char*>(entry) +
                                                      entry->NextEntryOffset);
  }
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

void FileReplacement::Commit(fs::path* folder) {
  State& s = *state_;
  if (s.held != nullptr && !s.held->complete)
    throw std::logic_error("FileReplacement committed before its original was read whole");
  if (!::FlushFileBuffers(s.file.get()))
    throw WriteError(ShownPath(s.path), LastWindowsErrorText());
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
