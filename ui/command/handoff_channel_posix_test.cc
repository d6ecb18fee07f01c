// The channel's own calls, which handoff_test.sh reaches only through whole
// processes: led on one thread and served from another, as the window does;
// the lock and the socket a leader leaves; senders that must not be told
// their files were taken; and where the channel lives.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/temp_dir.h"
#include "ui/command/handoff_channel.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

constexpr std::chrono::seconds kLongEnough{10};
constexpr std::string_view kDisplay = "test-0";

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

sockaddr_un AddressOf(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// A sender by hand, for what Send never writes: connects, writes `bytes`,
// ends its side and returns all the leader answered.
std::string RawSend(const fs::path& socket_path, std::string_view bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = AddressOf(socket_path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "no connection";
  }
  // A leader may drop this sender before it has written: what it answered
  // still tells.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  close(fd);
  return answer;
}

class HandOffPosixTest : public ::testing::Test {
 protected:
  fs::path SocketPath() const { return dir_.path() / HandOffName("encode", kDisplay); }

  // Accept and StopLeading on a thread of their own, as the window calls
  // them after leading on its main thread; `files` sent meanwhile. Whether
  // Send was told they were taken, and what Accept returned.
  static std::pair<bool, std::optional<Paths>> HandOver(HandOffChannel& leader,
                                                        HandOffChannel& sender,
                                                        const Paths& files) {
    std::optional<Paths> taken;
    std::thread server([&] {
      taken = leader.Accept(kLongEnough);
      leader.StopLeading();
    });
    const bool sent = sender.Send(files);
    server.join();
    return {sent, taken};
  }

  testing::TempDir dir_;  // mkdtemp makes it 0700, as a runtime folder is
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::string(kDisplay)};
};

TEST_F(HandOffPosixTest, FilesReachALeaderServedFromAnotherThread) {
  auto leader = MakeHandOffChannel("encode");
  auto sender = MakeHandOffChannel("encode");
  ASSERT_TRUE(leader->Lead());
  const Paths files = {"/home/u/b.xml.php", "/home/u/\xE3\x81\x82 a.xml.php"};

  EXPECT_EQ(HandOver(*leader, *sender, files), std::pair(true, std::optional(files)));
  // Stopped: no one takes files, and the next process leads.
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath())));
  EXPECT_FALSE(sender->Send(files));
  EXPECT_TRUE(sender->Lead());
  sender->StopLeading();
}

TEST_F(HandOffPosixTest, OneLeaderUntilItStops) {
  auto first = MakeHandOffChannel("encode");
  auto second = MakeHandOffChannel("encode");
  auto other_verb = MakeHandOffChannel("decode");
  ASSERT_TRUE(first->Lead());
  EXPECT_EQ(fs::status(SocketPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(second->Lead());
  EXPECT_TRUE(other_verb->Lead());
  // A process that did not lead leaves the leader's socket alone.
  second->StopLeading();
  EXPECT_TRUE(fs::is_socket(SocketPath()));

  first->StopLeading();
  first->StopLeading();
  EXPECT_TRUE(second->Lead());
  second->StopLeading();
  other_verb->StopLeading();
}

TEST_F(HandOffPosixTest, SocketOfADeadLeaderIsReplaced) {
  // What a leader killed while leading leaves: its socket file, bound by no
  // one, and the lock file, which the system unlocked.
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(SocketPath());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  auto leader = MakeHandOffChannel("encode");
  auto sender = MakeHandOffChannel("encode");
  EXPECT_FALSE(sender->Send({"/a.xml.php"}));
  ASSERT_TRUE(leader->Lead());
  EXPECT_EQ(HandOver(*leader, *sender, {"/a.xml.php"}),
            std::pair(true, std::optional(Paths{"/a.xml.php"})));
}

TEST_F(HandOffPosixTest, SendersNotWhollyHeardAreNotTaken) {
  using namespace std::string_view_literals;
  const struct {
    const char* name;
    std::string_view bytes;
  } cases[] = {
      {"nothing", ""sv},
      {"a path without its NUL", "/a.xml.php"sv},
      {"no final NUL", "/a.xml.php\0"sv},
      {"a relative path", "a.xml.php\0\0"sv},
      {"bytes after the end", "/a.xml.php\0\0/b"sv},
  };
  auto leader = MakeHandOffChannel("encode");
  ASSERT_TRUE(leader->Lead());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    std::thread sender([&] { answer = RawSend(SocketPath(), c.bytes); });
    EXPECT_EQ(leader->Accept(kLongEnough), std::nullopt);
    sender.join();
    EXPECT_EQ(answer, "");
  }
  // And the next sender is served as ever.
  auto sender = MakeHandOffChannel("encode");
  EXPECT_EQ(HandOver(*leader, *sender, {"/b.xml.php"}),
            std::pair(true, std::optional(Paths{"/b.xml.php"})));
}

TEST_F(HandOffPosixTest, AnotherUsersSenderIsNotTaken) {
  if (!testing::SwitchesUser()) GTEST_SKIP() << "needs root, to send as nobody";
  auto leader = MakeHandOffChannel("encode");
  ASSERT_TRUE(leader->Lead());
  // Opened as on a system that does not honour the rights of a socket or its
  // folder, so that the check of who connected is all that is left.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(SocketPath(), fs::perms::all);
  std::optional<Paths> taken;
  std::thread server([&] { taken = leader->Accept(kLongEnough); });

  const std::string answer = testing::InChild(
      {.unprivileged = true}, [&] { return RawSend(SocketPath(), PackFiles({"/x.xml.php"})); });
  server.join();
  EXPECT_EQ(answer, "");
  EXPECT_EQ(taken, std::nullopt);
  leader->StopLeading();
}

TEST_F(HandOffPosixTest, RuntimeFolder) {
  const std::string own_temporary = "tmp/runtime-" + std::string(getpwuid(geteuid())->pw_name);
  const std::string too_long(120, 'x');
  struct Folder {
    std::string name;
    fs::perms perms;
    bool another_users = false;
  };
  const struct {
    const char* name;
    std::optional<std::string> runtime;  // $XDG_RUNTIME_DIR; nullopt: unset
    std::vector<Folder> existing;
    std::optional<std::string> channel_folder;  // nullopt: leading refused
  } cases[] = {
      {"runtime folder made when missing", "run", {}, "run"},
      {"runtime folder open to others: the temporary one",
       "run",
       {{"run", fs::perms::owner_all | fs::perms::others_exec}},
       own_temporary},
      {"no runtime folder: the temporary one, made", std::nullopt, {}, own_temporary},
      {"temporary one open to others",
       std::nullopt,
       {{own_temporary, fs::perms::owner_all | fs::perms::group_all}},
       std::nullopt},
      {"temporary one another user's",
       std::nullopt,
       {{own_temporary, fs::perms::owner_all, true}},
       std::nullopt},
      {"too long for a socket's address",
       too_long,
       {{too_long, fs::perms::owner_all}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool needs_root = !c.existing.empty() && c.existing.front().another_users;
    if (needs_root && !testing::SwitchesUser()) continue;
    testing::TempDir root;
    fs::create_directory(root.path() / "tmp");
    for (const Folder& folder : c.existing) {
      fs::create_directories(root.path() / folder.name);
      fs::permissions(root.path() / folder.name, folder.perms);
      if (folder.another_users) testing::GiveToUnprivilegedUser(root.path() / folder.name);
    }
    ScopedEnv temporary("TMPDIR", (root.path() / "tmp").string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime
                                             ? std::optional((root.path() / *c.runtime).string())
                                             : std::nullopt);

    auto channel = MakeHandOffChannel("encode");
    EXPECT_EQ(channel->Lead(), c.channel_folder.has_value());
    if (c.channel_folder) {
      const fs::path folder = root.path() / *c.channel_folder;
      EXPECT_TRUE(fs::is_socket(folder / HandOffName("encode", kDisplay)));
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
    channel->StopLeading();
  }
}

}  // namespace
}  // namespace zorvane
