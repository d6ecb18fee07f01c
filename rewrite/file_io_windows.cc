// Windows file access for the rewrite.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef ReplaceFile  // a macro for ReplaceFileW; zorvane::ReplaceFile is meant

#include <algorithm>
#include <atomic>
#include <new>

#include "rewrite/errors.h"
#include "rewrite/file_io.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  bool Close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// The system's description of a Windows error code, as UTF-8, trimmed the
// way messages show it.
std::string WindowsErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                          nullptr);
  }
  ::LocalFree(buffer);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.' ||
                           text.ends_with("\xE3\x80\x82"))) {
    text.resize(text.back() == '\x82' ? text.size() - 3 : text.size() - 1);
  }
  return text;
}

std::string LastErrorText() { return WindowsErrorText(::GetLastError()); }

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), want, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A hidden name beside the target for the new content. Long names are cut, so
// that the temporary name stays within the 255 units a name may have even when
// the target's name is that long; the cut never parts a surrogate pair.
fs::path TempPath(const fs::path& target) {
  constexpr std::size_t kKept = 200;
  std::wstring name = target.filename().wstring();
  if (name.size() > kKept) {
    std::size_t cut = kKept;
    if (name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
    name.resize(cut);
  }
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         (L"." + name + L".zorvane-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(counter++));
}

}  // namespace

std::string ReadFileBytes(const fs::path& path) {
  // Others may read the file meanwhile but not write it.
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) throw OpenError(path, LastErrorText());
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) throw OpenError(path, "not a regular file");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size)) throw OpenError(path, LastErrorText());
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    throw OpenError(path, WindowsErrorText(ERROR_NOT_ENOUGH_MEMORY));
  } catch (const std::length_error&) {
    throw OpenError(path, WindowsErrorText(ERROR_NOT_ENOUGH_MEMORY));
  }
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(h.get(), bytes.data() + filled, want, &got, nullptr))
      throw OpenError(path, LastErrorText());
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

void ReplaceFile(const fs::path& path, std::string_view head, std::string_view body) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    target = fs::canonical(path, ec);
    if (ec) throw CreateError(path, WindowsErrorText(static_cast<DWORD>(ec.value())));
  }
  // Read-only, hidden and system files may not be replaced, as creating them
  // anew would be refused; a file open in another program is refused too.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      throw CreateError(path, WindowsErrorText(ERROR_ACCESS_DENIED));
    Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) throw CreateError(path, LastErrorText());
  }

  const fs::path temp = TempPath(target);
  Handle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!h.valid()) throw CreateError(path, LastErrorText());
  bool done = false;
  struct TempGuard {
    const fs::path& name;
    const bool& done;
    ~TempGuard() {
      if (!done) ::DeleteFileW(name.c_str());
    }
  } guard{temp, done};

  if (!WriteAll(h.get(), head) || !WriteAll(h.get(), body) || !::FlushFileBuffers(h.get()) ||
      !h.Close())
    throw WriteError();
  // ReplaceFileW keeps the original's attributes and security settings; a
  // file that does not exist yet is simply moved into place.
  const bool replaced =
      attributes != INVALID_FILE_ATTRIBUTES
          ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr) != 0
          : ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) throw CreateError(path, LastErrorText());
  done = true;
}

}  // namespace zorvane
