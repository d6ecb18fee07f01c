// The Windows channel's pipe: handed over to this user's leader, and to no
// pipe of another user's, which any user of the machine can make first
// under the same predictable name.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_memory_windows.h"
#include "platform/unique_handle_windows.h"
#include "ui/command/handoff.h"
#include "ui/command/handoff_channel.h"
#include "ui/command/handoff_pipe_windows.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// A user of this machine other than the one running the tests.
constexpr const wchar_t* kOtherUser = L"S-1-5-21-1-2-3-1001";

std::unique_ptr<void, LocalFreer> SidOf(const wchar_t* text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text, &sid)) return nullptr;
  return std::unique_ptr<void, LocalFreer>(sid);
}

// The client end of the pipe named `name`, opened as a sender opens it.
UniqueHandle ClientOf(const std::wstring& name) {
  return UniqueHandle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr));
}

// A pipe of the channel's name made first by another user, who lets every
// user write to it: its owner is that user. Wine lets a process name another
// owner; Windows would need a privilege for it. Null when refused.
UniqueHandle OtherUsersPipe(const std::wstring& name) {
  const std::wstring text = std::wstring(L"O:") + kOtherUser + L"D:(A;;GA;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return {};
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  return UniqueHandle(
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &attributes));
}

TEST(HandOffWindowsTest, LeadersPipeIsThisUsersAlone) {
  auto leader = MakeHandOffChannel("encode");
  auto sender = MakeHandOffChannel("encode");
  ASSERT_TRUE(leader->Lead());
  EXPECT_FALSE(sender->Lead());

  // Owned by this user, who alone is let in, whatever the folder's defaults.
  const std::vector<unsigned char> me = TokenUserOf(::GetCurrentProcess());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  {
    const UniqueHandle client = ClientOf(HandOffPipeName("encode"));
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(::GetSecurityInfo(client.get(), SE_KERNEL_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
  }
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  EXPECT_TRUE(::EqualSid(owner, UserSid(me)));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, UserSid(me)));

  // The connection above was let go unserved; the next sender is served.
  EXPECT_EQ(leader->Accept(std::chrono::seconds(2)), std::nullopt);
  const Paths files = {L"C:\\a\\\u3042.xml.php", L"C:\\b.xml.php"};
  bool sent = false;
  std::thread sending([&] { sent = sender->Send(files); });
  std::optional<Paths> taken;
  for (int tries = 0; tries < 50 && !taken; ++tries)
    taken = leader->Accept(std::chrono::seconds(1));
  sending.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(taken, files);
  leader->StopLeading();
  EXPECT_TRUE(sender->Lead());
}

// Who the pipe belongs to, for its owner and for the user serving it. Under
// Wine every process runs as one user, so a server of another user is shown
// by asking for another user than the one serving.
TEST(HandOffWindowsTest, PipeOfUserOnlyForItsOwnerServedByThem) {
  const std::wstring name = HandOffPipeName("decode");
  const std::vector<unsigned char> token_user = TokenUserOf(::GetCurrentProcess());
  const PSID me = UserSid(token_user);
  const auto other = SidOf(kOtherUser);
  ASSERT_NE(me, nullptr);
  ASSERT_NE(other, nullptr);

  auto leader = MakeHandOffChannel("decode");
  ASSERT_TRUE(leader->Lead());
  {
    const UniqueHandle client = ClientOf(name);
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(PipeOfUser(client.get(), me));
    EXPECT_FALSE(PipeOfUser(client.get(), other.get()));
    EXPECT_FALSE(PipeOfUser(client.get(), nullptr));
  }
  leader->StopLeading();

  const UniqueHandle squatter = OtherUsersPipe(name);
  if (!squatter.valid()) GTEST_SKIP() << "this system lets no process name another owner";
  const UniqueHandle client = ClientOf(name);
  ASSERT_TRUE(client.valid());
  EXPECT_FALSE(PipeOfUser(client.get(), me));
}

// Another user made the pipe first and serves it as a leader would: a
// process of this user neither leads nor hands its files over, and runs
// them itself; the other user hears nothing of them.
TEST(HandOffWindowsTest, PipeOfAnotherUserMeansRunningAlone) {
  const UniqueHandle squatter = OtherUsersPipe(HandOffPipeName("encode"));
  if (!squatter.valid()) GTEST_SKIP() << "this system lets no process name another owner";
  std::string heard;
  std::thread serving([&] {
    if (!::ConnectNamedPipe(squatter.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
      return;
    char buffer[4096];
    DWORD read = 0;
    while (!UnpackFiles(heard) &&
           ::ReadFile(squatter.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
      heard.append(buffer, read);
    DWORD written = 0;
    if (UnpackFiles(heard))
      ::WriteFile(squatter.get(), kHandOffTaken.data(), static_cast<DWORD>(kHandOffTaken.size()),
                  &written, nullptr);
  });
  auto channel = MakeHandOffChannel("encode");
  const Paths files = {L"C:\\a.xml.php"};
  HandOffTiming once;
  once.attempts = 1;
  const std::optional<GatheredRun> run = GatherRun(*channel, files, once);
  // Lets the other user's server go if nothing connected to it.
  ClientOf(HandOffPipeName("encode"));
  serving.join();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->files, files);
  EXPECT_FALSE(run->leading);
  EXPECT_EQ(heard, "");
}

}  // namespace
}  // namespace zorvane
