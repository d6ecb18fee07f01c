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
#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <random>
#include <utility>

#include "platform/error_text.h"
#include "platform/error_text_windows.h"
#include "platform/local_memory_windows.h"
#include "rewrite/errors.h"
#include "rewrite/file_io.h"
#include "rewrite/interrupt.h"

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

// The path as the file calls want it: absolute (a relative path, "/" as a
// separator and "." or ".." resolved against the current folder), and in the
// \\?\ form, so that a long name in a deep folder is not cut at MAX_PATH.
std::wstring SystemPath(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.starts_with(LR"(\\?\)")) return given;
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return given;  // the call that uses it reports the error
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(LR"(\\.\)")) return full;  // a device such as \\.\NUL
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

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

// A path that opened but is no file to rewrite: a device such as NUL, a pipe.
// (A folder does not open as a file: the system refuses it with its own
// error.)
constexpr std::string_view kNotRegular = "not a regular file";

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

// The original's discretionary access list onto the temporary file, which
// this user owns and so may change. Inherited entries come back from the
// folder, which both files share. The owner is not copied: giving a file to
// another user needs a privilege ordinary users lack, so the new file is the
// user's own, as any file they save.
bool CopySecurity(HANDLE from, HANDLE to) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const DWORD got = ::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return false;
  }
  const std::unique_ptr<void, LocalFreer> owner_of_descriptor(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  const DWORD set = ::SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection,
                                      nullptr, nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) {
    ::SetLastError(set);
    return false;
  }
  return true;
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

FileContents::FileContents(const fs::path& path) {
  const std::wstring name = SystemPath(path);
  // Others may read the file meanwhile but not write it.
  Handle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) throw OpenError(path, LastWindowsErrorText());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw OpenError(path, kNotRegular);
  if (!ReadStamp(file.get(), stamp_)) throw OpenError(path, LastWindowsErrorText());
  if (stamp_.size > SIZE_MAX / 2) throw OpenError(path, WindowsErrorText(ERROR_NOT_ENOUGH_MEMORY));
  const auto size = static_cast<std::size_t>(stamp_.size);
  try {
    data_ = ByteBuffer(size);
  } catch (const std::bad_alloc&) {
    throw OpenError(path, WindowsErrorText(ERROR_NOT_ENOUGH_MEMORY));
  }
  // One byte more than the size asks whether the file grew; no one can write
  // it while it is open here, so a difference means a file system that does
  // not keep the promise, and the read is refused rather than cut short.
  std::size_t filled = 0;
  char extra = 0;
  while (true) {
    char* into = filled < size ? data_.data() + filled : &extra;
    const DWORD want =
        filled < size ? static_cast<DWORD>(std::min<std::size_t>(size - filled, 1u << 30)) : 1;
    DWORD got = 0;
    if (!::ReadFile(file.get(), into, want, &got, nullptr))
      throw OpenError(path, LastWindowsErrorText());
    if (got == 0) break;
    if (filled == size) throw OpenError(path, std::string(kChangedWhileRewritten));
    filled += got;
  }
  if (filled != size) throw OpenError(path, std::string(kChangedWhileRewritten));
}

struct FileReplacement::State {
  fs::path path;        // as given, for messages
  std::wstring target;  // absolute, in the \\?\ form
  std::wstring temp;
  Handle file;
  bool flushed = false;

  ~State() {
    if (temp.empty()) return;
    // The handle first: a file still open here cannot be deleted.
    if (file.valid()) file.Close();
    ::DeleteFileW(temp.c_str());
    NoteTemporaryFile(nullptr);
  }
};

FileReplacement::FileReplacement(const fs::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  fs::path resolved = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    // Replace the link's target, so that the link stays a link.
    resolved = fs::canonical(path, ec);
    if (ec) throw CreateError(path, ErrorCodeText(ec));
  }
  s.target = SystemPath(resolved);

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
      throw CreateError(path, kNotRegular);
    exists = true;
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    throw CreateError(path, WindowsErrorText(error));
  }

  std::mt19937_64 random = SeededRandom();
  for (int attempt = 0;; ++attempt) {
    std::wstring temp = TempName(s.target, random);
    // FILE_SHARE_DELETE lets a second Ctrl-C remove it while it is open.
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      s.temp = std::move(temp);
      s.file = std::move(file);
      break;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 99)
      throw CreateError(path, WindowsErrorText(error));
  }
  NoteTemporaryFile(s.temp.c_str());

  if (exists) {
    if (!CopySecurity(original.get(), s.file.get()))
      throw CreateError(path, LastWindowsErrorText());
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

FileReplacement::~FileReplacement() = default;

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

void FileReplacement::Commit(const FileStamp* expected, fs::path* folder) {
  State& s = *state_;
  if (!s.flushed) Flush();
  if (!s.file.Close()) throw WriteError(ShownPath(s.path), LastWindowsErrorText());

  if (expected != nullptr) {
    Handle now(::CreateFileW(s.target.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FileStamp stamp;
    if (!now.valid() || !ReadStamp(now.get(), stamp) || stamp != *expected)
      throw OpenError(s.path, std::string(kChangedWhileRewritten));
  }
  if (!RenameOver(s.temp, s.target)) throw CreateError(s.path, LastWindowsErrorText());
  NoteTemporaryFile(nullptr);
  s.temp.clear();
  if (folder != nullptr) *folder = fs::path(s.target).parent_path();
}

void FlushFolder(const fs::path&) {}

}  // namespace zorvane
