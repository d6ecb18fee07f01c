// The hand-off channel on POSIX: a Unix socket per verb and session, bound by
// whoever holds the lock file beside it. Plain system calls and no Qt object:
// the channel is led from threads that have no Qt event loop, and no call here
// is tied to the thread that made the channel.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/command/handoff_channel.h"

namespace zorvane {
namespace {

using std::chrono::milliseconds;
using HandOffClock = std::chrono::steady_clock;
using HandOffDeadline = std::optional<HandOffClock::time_point>;  // nullopt: none

// How long the leader gives one sender to say its files, then to take the
// answer, then to close.
constexpr milliseconds kSenderTimeout{1000};
// No selection's paths come near this; a sender past it is not one of ours.
constexpr std::size_t kLargestHandOff = std::size_t{1} << 24;

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~OwnedFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The user at the other end of a connected Unix socket.
std::optional<uid_t> PeerUser(int socket) {
#ifdef SO_PEERCRED
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
#else
  uid_t user = 0;
  gid_t group = 0;
  if (getpeereid(socket, &user, &group) != 0) return std::nullopt;
  return user;
#endif
}

// Whether `fd` became ready for `events` before `deadline`; a deadline already
// past still looks once.
bool WaitFor(int fd, short events, HandOffDeadline deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<milliseconds>(*deadline - HandOffClock::now()).count();
      timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready != -1) return ready > 0;
    if (errno != EINTR) return false;
  }
}

// Appends what comes from the non-blocking `fd` to `bytes`; false at its end,
// on an error, or when nothing came before `deadline`.
bool ReadSome(int fd, HandOffDeadline deadline, std::string& bytes) {
  for (;;) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(fd, POLLIN, deadline)) return false;
  }
}

// Writes all of `bytes` to the non-blocking socket `fd` by `deadline`.
bool WriteAll(int fd, std::string_view bytes, HandOffClock::time_point deadline) {
  while (!bytes.empty()) {
    // A peer gone must fail this write, not kill the process with SIGPIPE.
    const ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
               !WaitFor(fd, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

// A folder only this user may enter, made as Qt makes its runtime folder when
// missing; one made by someone else, or opened to others, is refused: another
// user could then take or feed the channel.
bool IsPrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & 0777) == 0700;
}

std::string UserName() {
  const uid_t user = geteuid();
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

// The user's runtime folder where Qt's QStandardPaths finds it, so that the
// channel stays where earlier versions put it; empty when there is no private
// one.
std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsPrivateFolder(runtime)) return runtime;
  const char* temp = std::getenv("TMPDIR");
  std::string folder = temp != nullptr && *temp != '\0' ? temp : "/tmp";
  folder += "/runtime-" + UserName();
  return IsPrivateFolder(folder) ? folder : std::string();
}

std::string ChannelPath(std::string_view verb) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return {};
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display == nullptr || *display == '\0') display = std::getenv("DISPLAY");
  return folder + '/' + HandOffName(verb, display != nullptr ? display : "");
}

// The address of the socket at `path`; nullopt when there is no path, or it
// does not fit in an address.
std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  return address;
}

class SocketChannel final : public HandOffChannel {
 public:
  explicit SocketChannel(std::string_view verb)
      : path_(ChannelPath(verb)), lock_path_(path_ + ".lock"), address_(SocketAddress(path_)) {}
  ~SocketChannel() override { StopLeading(); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  bool Lead() override {
    if (listener_.valid()) return true;
    if (!address_) return false;
    OwnedFd lock(open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return false;
    int locked = 0;
    do {
      locked = flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return false;
    lock_ = std::move(lock);
    // Holding the lock, any socket file there is a dead leader's.
    unlink(path_.c_str());
    OwnedFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // bind leaves the socket open to whom the umask allows; tightened before
    // listen, so no one connects in between.
    if (!listener.valid() || bind(listener.get(), Address(), sizeof *address_) != 0 ||
        chmod(path_.c_str(), 0600) != 0 || listen(listener.get(), SOMAXCONN) != 0) {
      StopLeading();
      return false;
    }
    listener_ = std::move(listener);
    return true;
  }

  std::optional<std::vector<std::filesystem::path>> Accept(milliseconds timeout) override {
    if (!listener_.valid()) return std::nullopt;
    const auto deadline = HandOffClock::now() + timeout;
    OwnedFd sender;
    while (!sender.valid()) {
      if (!WaitFor(listener_.get(), POLLIN, deadline)) return std::nullopt;
      sender.Reset(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      // A sender that gave up between the poll and here leaves nothing to take.
      if (!sender.valid() && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK &&
          errno != ECONNABORTED) {
        return std::nullopt;
      }
    }
    // The private folder keeps others out where the system honours it; files
    // from another user must never join this user's run.
    if (PeerUser(sender.get()) != geteuid()) return std::nullopt;
    return Serve(sender.get());
  }

  void StopLeading() override {
    listener_.Reset();
    if (!lock_.valid()) return;
    // Only the lock's holder may remove the socket: it might be another leader's.
    unlink(path_.c_str());
    // The lock file stays: were it removed, a process that had opened it
    // already could lock it while the next one makes and locks a new file,
    // and both would lead.
    lock_.Reset();
  }

  bool Send(const std::vector<std::filesystem::path>& files) override {
    if (!address_) return false;
    // Non-blocking, so that a leader whose queue is full refuses at once
    // instead of holding this process: it tries again later.
    OwnedFd leader(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!leader.valid() || connect(leader.get(), Address(), sizeof *address_) != 0 ||
        PeerUser(leader.get()) != geteuid() ||
        !WriteAll(leader.get(), PackFiles(files), HandOffClock::now() + kSenderTimeout)) {
      return false;
    }
    // No time limit here: the leader answers or drops the socket within its own.
    std::string answer;
    while (answer.size() < kHandOffTaken.size()) {
      if (!ReadSome(leader.get(), std::nullopt, answer)) break;
    }
    return answer == kHandOffTaken;
  }

 private:
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&*address_); }

  // Reads one sender's message, tells it the files are taken and waits for it
  // to close its end, so that the answer is not lost with the connection.
  static std::optional<std::vector<std::filesystem::path>> Serve(int sender) {
    std::string message;
    std::optional<std::vector<std::filesystem::path>> files;
    const auto deadline = HandOffClock::now() + kSenderTimeout;
    while (!files) {
      if (!ReadSome(sender, deadline, message) || message.size() > kLargestHandOff) {
        return std::nullopt;
      }
      // Only a message ending in a NUL can be whole; parsing every part of a
      // long one again would take time squared.
      if (message.back() == '\0') files = UnpackFiles(message);
    }
    if (!WriteAll(sender, kHandOffTaken, HandOffClock::now() + kSenderTimeout)) {
      return std::nullopt;
    }
    // Written, so the files are this run's from here on.
    const auto end = HandOffClock::now() + kSenderTimeout;
    std::string rest;
    while (ReadSome(sender, end, rest)) rest.clear();
    return files;
  }

  std::string path_;
  std::string lock_path_;
  std::optional<sockaddr_un> address_;
  OwnedFd lock_;
  OwnedFd listener_;
};

}  // namespace

std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb) {
  return std::make_unique<SocketChannel>(verb);
}

}  // namespace zorvane
