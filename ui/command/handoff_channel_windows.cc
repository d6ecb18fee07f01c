#include "ui/command/handoff_channel.h"

// windows.h first, the headers built on it after.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "platform/local_memory_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "ui/command/handoff_pipe_windows.h"

namespace zorvane {
namespace {

using std::chrono::milliseconds;

// How long the leader gives one sender to say its files and to read the answer.
constexpr DWORD kSenderTimeoutMs = 1000;

// A user's SID as text; empty when it cannot be told.
std::wstring UserText(PSID user) {
  wchar_t* text = nullptr;
  if (user == nullptr || !ConvertSidToStringSidW(user, &text)) return {};
  const std::unique_ptr<void, LocalFreer> owner_of_text(text);
  return text;
}

// Only this user may open the pipe, and its owner is this user, even for an
// administrator's elevated process, whose objects would otherwise belong to
// the Administrators group: a sender compares the owner with its own user.
std::unique_ptr<void, LocalFreer> OwnerOnly(PSID user) {
  const std::wstring sid = UserText(user);
  if (sid.empty()) return nullptr;
  const std::wstring text = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Whether the pipe of which `pipe` is an end has `user` as its owner.
bool OwnedBy(HANDLE pipe, PSID user) {
  if (user == nullptr) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, LocalFreer> owner_of_descriptor(descriptor);
  return owner != nullptr && EqualSid(owner, user);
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
      : name_(HandOffPipeName(verb)),
        user_(TokenUserOf(GetCurrentProcess())),
        event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  bool Lead() override {
    const std::unique_ptr<void, LocalFreer> security = OwnerOnly(UserSid(user_));
    if (security == nullptr) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // Only the first instance of the name may be made with this flag: the
    // creator is the one leader until it closes it. Refused as well when
    // someone else made the name first, whoever that is.
    pipe_.Reset(CreateNamedPipeW(
        name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
        0, &attributes));
    // Where that flag is not honoured (Wine), a pipe that someone else made
    // first shows as a second instance, with that maker's owner.
    DWORD instances = 0;
    if (pipe_.valid() && (!GetNamedPipeHandleStateW(pipe_.get(), nullptr, &instances, nullptr,
                                                    nullptr, nullptr, 0) ||
                          instances != 1 || !OwnedBy(pipe_.get(), UserSid(user_))))
      pipe_.Reset();
    return pipe_.valid();
  }

  std::optional<std::vector<std::filesystem::path>> Accept(milliseconds timeout) override {
    OVERLAPPED overlapped = Fresh();
    if (Finish(pipe_.get(), overlapped, ConnectNamedPipe(pipe_.get(), &overlapped),
               static_cast<DWORD>(timeout.count())) < 0) {
      // A sender that came and went before it was served: its end is
      // closed, and until the leader's is too, no one else can connect.
      if (GetLastError() == ERROR_NO_DATA) DisconnectNamedPipe(pipe_.get());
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
      // At identification level: the server may ask who connected, never
      // act as this user.
      pipe.Reset(CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      if (!pipe.valid() && GetLastError() == ERROR_PIPE_BUSY) {
        WaitNamedPipeW(name_.c_str(), 2000);
      } else if (!pipe.valid()) {
        return false;
      }
    }
    // Not this user's: this process runs its files itself.
    if (!pipe.valid() || !PipeOfUser(pipe.get(), UserSid(user_))) return false;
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
  std::vector<unsigned char> user_;  // TokenUserOf this process
  UniqueHandle event_;
  UniqueHandle pipe_;
};

}  // namespace

std::vector<unsigned char> TokenUserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  const UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID UserSid(const std::vector<unsigned char>& token_user) {
  return token_user.empty() ? nullptr
                            : reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;
}

std::wstring HandOffPipeName(std::string_view verb) {
  std::wstring user = UserText(UserSid(TokenUserOf(GetCurrentProcess())));
  if (user.empty()) user = L"nouser";
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" +
         WideText(HandOffName(verb, Utf8Text(user) + "-" + std::to_string(session)));
}

bool PipeOfUser(HANDLE pipe, PSID user) {
  if (!OwnedBy(pipe, user)) return false;
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
  if (!process.valid()) return false;
  const std::vector<unsigned char> served_by = TokenUserOf(process.get());
  return !served_by.empty() && EqualSid(UserSid(served_by), user);
}

std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb) {
  return std::make_unique<PipeChannel>(verb);
}

}  // namespace zorvane
