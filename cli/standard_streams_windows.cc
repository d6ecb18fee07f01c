// The standard streams on Windows: ReadFile and WriteFile on their handles,
// so that no byte is translated, and the console's own wide calls when a
// stream is a console, so that Japanese shows whatever its code page.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "cli/input_limit.h"
#include "cli/standard_streams.h"
#include "errors/errors.h"
#include "platform/error_text_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;
// WriteConsoleW is given at most this many UTF-16 units at a time.
constexpr std::size_t kConsoleChunk = 8192;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// One output stream: a console gets the text as UTF-16, anything else the
// bytes as they are. Returns 0 or a Win32 error code.
class Output {
 public:
  explicit Output(DWORD which) noexcept : which_(which) {}

  DWORD Write(std::string_view bytes) {
    const HANDLE handle = ::GetStdHandle(which_);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    if (handle == nullptr) return ERROR_INVALID_HANDLE;  // started without the stream
    return IsConsole(handle) ? WriteConsole(handle, bytes) : WriteBytes(handle, bytes);
  }

 private:
  static DWORD WriteBytes(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!::WriteFile(handle, bytes.data(), want, &written, nullptr)) return ::GetLastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      bytes.remove_prefix(written);
    }
    return 0;
  }

  DWORD WriteConsole(HANDLE handle, std::string_view bytes) {
    pending_.append(bytes);
    const std::size_t whole = WholeUtf8Prefix(pending_);
    const std::wstring wide = WideText(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    std::wstring_view left = wide;
    while (!left.empty()) {
      std::size_t take = std::min(left.size(), kConsoleChunk);
      // Keep a surrogate pair in one call.
      if (take < left.size() && left[take - 1] >= 0xD800 && left[take - 1] <= 0xDBFF) --take;
      DWORD written = 0;
      if (!::WriteConsoleW(handle, left.data(), static_cast<DWORD>(take), &written, nullptr)) {
        return ::GetLastError();
      }
      if (written == 0) return ERROR_WRITE_FAULT;
      left.remove_prefix(written);
    }
    return 0;
  }

  DWORD which_;
  std::string pending_;
};

Output standard_output(STD_OUTPUT_HANDLE);
Output standard_error(STD_ERROR_HANDLE);

[[noreturn]] void ThrowReadError(DWORD code) {
  throw NamedOpenError(kStandardInputName, WindowsErrorText(code));
}

// Typed input: read as UTF-16 and kept as UTF-8. Ctrl-Z ends it, as it ends
// typed input to any console program.
std::string ReadConsoleText(HANDLE handle) {
  std::wstring text;
  wchar_t buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(handle, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr)) {
      ThrowReadError(::GetLastError());
    }
    const std::wstring_view read(buffer, got);
    const std::size_t end = read.find(L'\x1A');
    text.append(read.substr(0, end));
    if (got == 0 || end != std::wstring_view::npos) break;
  }
  return Utf8Text(text);
}

// Room for what is left of a file and the read that finds its end.
std::size_t FirstCapacity(HANDLE handle) {
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size) ||
      !::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) ||
      size.QuadPart <= at.QuadPart) {
    return kFirstCapacity;
  }
  return static_cast<std::size_t>(size.QuadPart - at.QuadPart) + 1;
}

}  // namespace

namespace {

// Standard input's file, read at offsets from where it stood.
class InputFile final : public PositionalSource {
 public:
  InputFile(HANDLE handle, std::uint64_t start) : handle_(handle), start_(start) {}
  // The stream's position moves past what was read, as a read would move it.
  ~InputFile() override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(start_ + read());
    ::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    std::size_t filled = 0;
    while (filled < into.size()) {
      const std::uint64_t at = start_ + offset + filled;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const auto want =
          static_cast<DWORD>(std::min<std::size_t>(into.size() - filled, std::size_t{1} << 30));
      DWORD got = 0;
      if (!::ReadFile(handle_, into.data() + filled, want, &got, &where)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        ThrowReadError(code);
      }
      if (got == 0) break;
      filled += got;
    }
    return filled;
  }

 private:
  HANDLE handle_;
  std::uint64_t start_;
};

}  // namespace

std::unique_ptr<DocumentSource> StandardInputFile() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      ::GetFileType(handle) != FILE_TYPE_DISK || IsConsole(handle))
    return nullptr;
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT)) return nullptr;
  return std::make_unique<InputFile>(handle, static_cast<std::uint64_t>(at.QuadPart));
}

StandardInputBytes::StandardInputBytes() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) ThrowReadError(::GetLastError());
  if (handle == nullptr) return;  // started without standard input: nothing to read
  try {
    if (IsConsole(handle)) {
      const std::string text = ReadConsoleText(handle);
      if (text.size() > StandardInputLimit())
        throw NamedCannotRewriteError(kStandardInputName,
                                      TooLargeForStandardInput(StandardInputLimit()));
      data_ = ByteBuffer(text.size());
      std::memcpy(data_.data(), text.data(), text.size());
      size_ = text.size();
      first_invalid_ = FindInvalidUtf8(text);
      return;
    }
    const std::size_t limit = StandardInputLimit();
    std::size_t capacity = std::min(limit + 1, FirstCapacity(handle));
    data_ = ByteBuffer(capacity);
    Utf8Check check;
    for (;;) {
      if (size_ == capacity) {
        // Input that fills `limit` bytes makes the buffer grow no more: one
        // byte read past them shows whether it goes beyond.
        if (size_ >= limit) {
          char more = 0;
          if (ReadStandardInput(&more, 1) == 0) break;
          throw NamedCannotRewriteError(kStandardInputName, TooLargeForStandardInput(limit));
        }
        data_.Grow(size_);
        capacity = data_.size();
      }
      DWORD got = 0;
      // One byte past the limit shows that the input goes beyond it.
      const auto want = static_cast<DWORD>(
          std::min<std::size_t>({capacity - size_, limit + 1 - size_, kReadPiece}));
      if (!::ReadFile(handle, data_.data() + size_, want, &got, nullptr)) {
        const DWORD code = ::GetLastError();
        // The writer of a pipe closed its end: the input is over.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
        ThrowReadError(code);
      }
      if (got == 0) break;
      size_ += got;
      if (size_ > limit)
        throw NamedCannotRewriteError(kStandardInputName, TooLargeForStandardInput(limit));
      check.Arrived(data_.data(), size_);
    }
    first_invalid_ = check.Finish(data_.data(), size_);
  } catch (const std::bad_alloc&) {
    throw NamedCannotRewriteError(kStandardInputName, kOutOfMemory);
  }
}

std::size_t ReadStandardInput(char* data, std::size_t size) {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) ThrowReadError(::GetLastError());
  if (handle == nullptr) return 0;  // started without standard input
  DWORD got = 0;
  // ReadFile on the handle, never the console's text calls: the bytes of a
  // protocol pass unchanged.
  if (!::ReadFile(handle, data, static_cast<DWORD>(std::min(size, kReadPiece)), &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // The writer of a pipe closed its end: the input is over.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    ThrowReadError(code);
  }
  return got;
}

void WriteStandardOutput(std::string_view bytes) {
  if (const DWORD code = standard_output.Write(bytes); code != 0) {
    throw WriteError(std::string(kStandardOutputName), WindowsErrorText(code));
  }
}

bool WriteStandardError(std::string_view text) { return standard_error.Write(text) == 0; }

}  // namespace zorvane
