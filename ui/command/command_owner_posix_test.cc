// The final box tells what a save could not keep: here an owner, on POSIX,
// where a user who is not a file's owner may still replace it in a shared
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"
#include "ui/command/command.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

TEST(CommandOwnerTest, ChangedOwnerIsToldInTheFinalBox) {
  if (!testing::SwitchesUser()) GTEST_SKIP() << "needs root, to give files away and run as nobody";
  testing::TempDir dir;
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), 0, 65534), 0);  // root:nogroup, group-writable, set-group-ID
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path file = dir.Write("shared/doc.xml.php", "<r><![CDATA[あ]]></r>\n");
  ASSERT_EQ(chown(file.c_str(), 1, 65534), 0);  // daemon:nogroup
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);

  const std::string text = testing::InChild({.unprivileged = true}, [&] {
    Command command({file}, kEncodeNumericRefs);
    return command.Run().text;
  });

  EXPECT_EQ(text, "Done.\nファイル " + ShownPath(file) +
                      " の所有者が daemon:nogroup から nobody:nogroup に変わりました。");
}

}  // namespace
}  // namespace zorvane
