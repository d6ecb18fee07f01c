#include "ui/command/handoff_channel.h"

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace zorvane {
namespace {

using std::chrono::milliseconds;

// How long the leader gives one sender to say its files and to read the answer.
constexpr DWORD kSenderTimeoutMs = 1000;

std::string UserAndSession() {
  std::string user = "nouser";
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    wchar_t* sid = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      user = Utf8Text(sid);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return user + "-" + std::to_string(session);
}

// Waits for an overlapped operation on `file` started with `started`, up to
// `timeout`; cancels it past then. The bytes moved, or -1 when it failed.
long Finish(HANDLE file, OVERLAPPED& overlapped, BOOL started, DWORD timeout) {
  DWORD moved = 0;
  if (started) return GetOverlappedResult(file, &overlapped, &moved, FALSE) ? moved : -1;
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return 0;
  if (error != ERROR_IO_PENDING) return -1;
  if (WaitForSingleObject(overlapped.hEvent, timeout) != WAIT_OBJECT_0) {
    CancelIoEx(file, &overlapped);
    GetOverlappedResult(file, &overlapped, &moved, TRUE);
    return -1;
  }
  return GetOverlappedResult(file, &overlapped, &moved, FALSE) ? static_cast<long>(moved) : -1;
}

class PipeChannel : public HandOffChannel {
 public:
  explicit PipeChannel(std::string_view verb)
      : name_(L"\\\\.\\pipe\\" + WideText(HandOffName(verb, UserAndSession()))),
        event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  bool Lead() override {
    // Only the first instance of the name may be made with this flag: the
    // creator is the one leader until it closes it.
    pipe_.Reset(CreateNamedPipeW(
        name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
        0, nullptr));
    return pipe_.valid();
  }

  std::optional<std::vector<std::filesystem::path>> Accept(milliseconds timeout) override {
    OVERLAPPED overlapped = Fresh();
    if (Finish(pipe_.get(), overlapped, ConnectNamedPipe(pipe_.get(), &overlapped),
               static_cast<DWORD>(timeout.count())) < 0) {
      return std::nullopt;
    }
    auto files = Serve();
    DisconnectNamedPipe(pipe_.get());
    return files;
  }

  void StopLeading() override { pipe_.Reset(); }

  bool Send(const std::vector<std::filesystem::path>& files) override {
    UniqueHandle pipe;
    for (int tries = 0; tries < 2 && !pipe.valid(); ++tries) {
      pipe.Reset(CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr));
      if (!pipe.valid() && GetLastError() == ERROR_PIPE_BUSY) {
        WaitNamedPipeW(name_.c_str(), 2000);
      } else if (!pipe.valid()) {
        return false;
      }
    }
    if (!pipe.valid()) return false;
    const std::string message = PackFiles(files);
    DWORD written = 0;
    if (!WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &written,
                   nullptr) ||
        written != message.size()) {
      return false;
    }
    // No time limit here: the leader answers or drops the pipe within its own.
    std::string answer;
    char buffer[16];
    DWORD read = 0;
    while (answer.size() < kHandOffTaken.size() &&
           ReadFile(pipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
      answer.append(buffer, read);
    }
    return answer == kHandOffTaken;
  }

 private:
  OVERLAPPED Fresh() {
    ResetEvent(event_.get());
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    return overlapped;
  }

  // Reads one sender's message, tells it the files are taken and waits for it
  // to close its end, so that the answer is not dropped with the connection.
  std::optional<std::vector<std::filesystem::path>> Serve() {
    std::string message;
    std::optional<std::vector<std::filesystem::path>> files;
    const ULONGLONG deadline = GetTickCount64() + kSenderTimeoutMs;
    while (!(files = UnpackFiles(message))) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline || message.size() > (1u << 24)) return std::nullopt;
      char buffer[4096];
      OVERLAPPED overlapped = Fresh();
      const long read = Finish(pipe_.get(), overlapped,
                               ReadFile(pipe_.get(), buffer, sizeof buffer, nullptr, &overlapped),
                               static_cast<DWORD>(deadline - now));
      if (read <= 0) return std::nullopt;
      message.append(buffer, static_cast<std::size_t>(read));
    }
    OVERLAPPED overlapped = Fresh();
    if (Finish(pipe_.get(), overlapped,
               WriteFile(pipe_.get(), kHandOffTaken.data(), kHandOffTaken.size(), nullptr,
                         &overlapped),
               kSenderTimeoutMs) != static_cast<long>(kHandOffTaken.size())) {
      return std::nullopt;
    }
    // Written, so the files are this run's from here on.
    char rest[16];
    overlapped = Fresh();
    Finish(pipe_.get(), overlapped, ReadFile(pipe_.get(), rest, sizeof rest, nullptr, &overlapped),
           kSenderTimeoutMs);
    return files;
  }

  std::wstring name_;
  UniqueHandle event_;
  UniqueHandle pipe_;
};

}  // namespace

std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb) {
  return std::make_unique<PipeChannel>(verb);
}

}  // namespace zorvane
