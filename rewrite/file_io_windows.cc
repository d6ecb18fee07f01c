// Windows file access for the rewrite.
//
// The new content is written to a temporary file beside the target and moved
// over it with MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH):
// on one volume that is a single rename, which either happens whole or not at
// all. ReplaceFileW is not used: when it fails with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT or ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 it
// leaves no file at the path (the original renamed away or deleted), which a
// user must never see. What ReplaceFileW would carry over that a rename does
// not, the temporary file takes from the original before it is written: the
// attributes, the creation time and the security descriptor.
#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <new>
#include <random>
#include <utility>

#include "codec/utf8.h"
#include "platform/error_text.h"
#include "platform/error_text_windows.h"
#include "platform/local_memory_windows.h"
#include "platform/wide_text_windows.h"
#include "rewrite/errors.h"
#include "rewrite/file_io.h"
#include "rewrite/interrupt.h"
#include "platform/system_path_windows.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (valid()) ::CloseHandle(h_);
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  /// Closes now, reporting the result.
  bool Close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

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
// Without `random`, the name without its 16 digits.
std::wstring TempName(const std::wstring& target, std::mt19937_64* random) {
  constexpr std::size_t kKept = 200;
  const std::size_t slash = target.find_last_of(L'\\');
  std::wstring name = target.substr(slash + 1);
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
    name.resize(cut);
  }
  if (random == nullptr) return target.substr(0, slash + 1) + L"." + name + L".zorvane-";
  wchar_t suffix[17];
  const std::uint64_t value = (*random)();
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

// Renames `from` over `to` in one step, flushed to disk before it returns:
// the path names the old file or the new one, never neither. Virus scanners
// and search indexers open a file just closed for a moment, which refuses
// the rename; it is tried again for a short while before the error counts.
bool RenameOver(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 4)
      return false;
    ::Sleep(100);
  }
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

// The original of a rewrite, as it was read.
struct HeldOriginal {
  FileStamp stamp;
};

FileContents::~FileContents() = default;
FileContents::FileContents(FileContents&&) noexcept = default;
FileContents& FileContents::operator=(FileContents&&) noexcept = default;

FileContents::FileContents(const fs::path& path, const ReadProgress& progress, Hold hold) {
  const std::wstring name = SystemPath(path);
  // Others may read the file meanwhile but not write it.
  Handle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw OpenError(path, LastWindowsErrorText());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw OpenError(path, kNotRegularFile);
  if (!ReadStamp(file.get(), stamp_)) throw OpenError(path, LastWindowsErrorText());
  if (stamp_.size > SIZE_MAX / 2) throw CannotRewriteError(path, kOutOfMemory);
  const auto size = static_cast<std::size_t>(stamp_.size);
  try {
    data_ = ByteBuffer(size);
  } catch (const std::bad_alloc&) {
    throw CannotRewriteError(path, kOutOfMemory);
  }
  // One byte more than the size asks whether the file grew; no one can write
  // it while it is open here, so a difference means a file system that does
  // not keep the promise, and the read is refused rather than cut short.
  if (progress) progress(0, size);
  Utf8Check check;
  std::size_t filled = 0;
  char extra = 0;
  while (true) {
    char* into = filled < size ? data_.data() + filled : &extra;
    const DWORD want =
        filled < size ? static_cast<DWORD>(std::min<std::size_t>(size - filled, kReadPiece)) : 1;
    DWORD got = 0;
    if (!::ReadFile(file.get(), into, want, &got, nullptr))
      throw OpenError(path, LastWindowsErrorText());
    if (got == 0) break;
    if (filled == size) throw ChangedError(path);
    filled += got;
    check.Arrived(data_.data(), filled);
    if (progress) progress(filled, size);
  }
  if (filled != size) throw ChangedError(path);
  first_invalid_ = check.Finish(data_.data(), size);
  if (hold == Hold::kUntilReplaced) held_ = std::make_unique<HeldOriginal>(HeldOriginal{stamp_});
}

struct FileReplacement::State {
  fs::path path;        // as given, for messages
  std::wstring target;  // absolute, in the \\?\ form
  std::wstring temp;
  Handle file;
  std::unique_ptr<HeldOriginal> held;  // the version read, for a rewrite
  NotedTemporaryFile noted;
  std::vector<std::string> notices;
  bool flushed = false;

  ~State() {
    if (temp.empty()) return;
    // The handle first: a file still open here cannot be deleted (and one
    // marked for deletion goes with its handle).
    if (file.valid()) file.Close();
    ::DeleteFileW(temp.c_str());
    noted.Clear();
  }
};

// Asks the system to delete the file when its last handle closes, so that a
// process ended hard (Task Manager, a console closed past its grace time)
// leaves no temporary file; cleared before the rename. False where the file
// system cannot.
bool DeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The path the system finally reaches through `system`: a symbolic link's
// or junction's target (also a Unix link under Wine, which shows as a plain
// file); `system` itself when it names nothing yet or cannot be told.
std::wstring FinalTarget(const std::wstring& system) {
  Handle h(::CreateFileW(system.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return system;
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(
      h.get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (length >= final.size()) {
    final.resize(length);
    length = ::GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= final.size() || !final.starts_with(LR"(\\?\)")) return system;
  final.resize(length);
  return final;
}

// Removes this file's temporary files that runs ended hard left beside it:
// those no process holds open (a live writer's handle shares no deletion).
void RemoveStaleTemporaryFiles(const std::wstring& target) {
  const std::size_t slash = target.find_last_of(L'\\');
  const std::wstring prefix = TempName(target, nullptr);
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &data,
                                      FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::size_t prefix_name = prefix.size() - slash - 1;
  do {
    const std::wstring name = data.cFileName;
    if (name.size() != prefix_name + 16 ||
        name.find_first_not_of(L"0123456789abcdef", prefix_name) != std::wstring::npos ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;
    ::DeleteFileW((target.substr(0, slash + 1) + name).c_str());
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
}

FileReplacement::FileReplacement(const fs::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  // A link's target is replaced, so that the link stays a link.
  s.target = FinalTarget(SystemPath(path));
  RemoveStaleTemporaryFiles(s.target);

  // The original, opened as creating it anew for writing would be: sharing
  // with no one, so a file open in another program is refused, and refused
  // when read-only, hidden or system, as creating over such a file is.
  BY_HANDLE_FILE_INFORMATION info{};
  Handle original;
  bool exists = false;
  const DWORD attributes = ::GetFileAttributesW(s.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) !=
        0)
      throw CreateError(path, WindowsErrorText(ERROR_ACCESS_DENIED));
    original = Handle(::CreateFileW(s.target.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!original.valid()) throw CreateError(path, LastWindowsErrorText());
    if (::GetFileType(original.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(original.get(), &info))
      throw CreateError(path, kNotRegularFile);
    exists = true;
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    throw CreateError(path, WindowsErrorText(error));
  }

  Security security;
  if (exists && !ReadSecurity(original.get(),
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, security))
    throw CreateError(path, LastWindowsErrorText());
  std::mt19937_64 random = SeededRandom();
  for (int attempt = 0;; ++attempt) {
    std::wstring temp = TempName(s.target, &random);
    s.noted.Set(0, temp.c_str());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor.get(), FALSE};
    // Shared with no one: while it is open, no other save takes it for stale.
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0,
                              exists ? &attributes : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (file.valid()) {
      DeleteOnClose(file.get(), true);
      s.temp = std::move(temp);
      s.file = std::move(file);
      break;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_OWNER && security.owner != nullptr) {
      // Giving a file to another user needs a privilege ordinary users lack:
      // the new file is this user's, and the user is told.
      Security mine;
      if (!ReadSecurity(original.get(), DACL_SECURITY_INFORMATION, mine))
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
      s.notices.push_back(std::move(notice));
      continue;
    }
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw CreateError(path, WindowsErrorText(error));
  }

  if (exists) {
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    // Attributes that only other calls set (compression, sparse, encryption)
    // are left to the folder's defaults.
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    basic.FileAttributes = (info.dwFileAttributes & kSettable) != 0
                               ? info.dwFileAttributes & kSettable
                               : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(s.file.get(), FileBasicInfo, &basic, sizeof basic))
      throw CreateError(path, LastWindowsErrorText());
  }
}

FileReplacement::FileReplacement(const fs::path& path, FileContents& original)
    : FileReplacement(path) {
  state_->held = std::move(original.held_);
  if (state_->held == nullptr)
    throw std::logic_error("FileReplacement of a file read without a hold");
}

FileReplacement::~FileReplacement() = default;

const std::vector<std::string>& FileReplacement::Notices() const { return state_->notices; }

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

void FileReplacement::Flush() {
  State& s = *state_;
  if (!::FlushFileBuffers(s.file.get()))
    throw WriteError(ShownPath(s.path), LastWindowsErrorText());
  s.flushed = true;
}

void FileReplacement::Commit(fs::path* folder) {
  State& s = *state_;
  if (!s.flushed) Flush();
  DeleteOnClose(s.file.get(), false);
  if (!s.file.Close()) throw WriteError(ShownPath(s.path), LastWindowsErrorText());

  if (s.held != nullptr) {
    Handle now(::CreateFileW(s.target.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FileStamp stamp;
    if (!now.valid() || !ReadStamp(now.get(), stamp) || stamp != s.held->stamp)
      throw ChangedError(s.path);
  }
  if (!RenameOver(s.temp, s.target)) throw CreateError(s.path, LastWindowsErrorText());
  s.temp.clear();
  s.noted.Clear();
  if (folder != nullptr) *folder = fs::path(s.target).parent_path();
}

void FlushFolder(const fs::path&) {}

}  // namespace zorvane
