// An interrupt during a command run beside a window (POSIX signals).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "save/file_io.h"
#include "signals/interrupt.h"
#include "tests/temp_dir.h"
#include "ui/command/command_runner.h"

namespace zorvane {
namespace {

// SIGTERM while the file is being rewritten: the run stops as on Cancel, the file is
// left untouched with no temporary file, and the process then ends by the
// signal, as it would have without a command.
TEST(CommandRunnerInterruptTest, StopsThenEndsTheProcessAsTheSignalWould) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  const std::string original = "<r><![CDATA[" + std::string(4 * kReadPiece, 'x') + "]]></r>\n";
  const auto path = dir.Write("a.xml.php", original);
  EXPECT_EXIT(
      {
        CatchInterrupts();
        std::atomic<bool> rewriting{false};
        Command command({path}, kEncodeNumericRefs);
        command.OnEveryStep([&](const RewriteStatus& status) {
          if (status.done > 0) rewriting = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        CommandRunner runner(std::move(command), [] {});
        while (!rewriting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(0);  // not reached: the run ends the process
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(testing::ReadBytes(path) == original);  // not printed: 4 MiB
  EXPECT_EQ(testing::FolderNames(dir.path()), std::set<std::string>{"a.xml.php"});
}

}  // namespace
}  // namespace zorvane
