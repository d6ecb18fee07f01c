// Files on Windows: what only Windows has, and the promises of the save.
#include <gtest/gtest.h>

#include "rewrite/file_io.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;

TEST(WindowsFileTest, ReplacesAndReads) {
  TempDir dir;
  const auto file = dir.Write("a.xml.php", "old");
  ReplaceFile(file, "\xEF\xBB\xBF", "new");
  EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBFnew");
  EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBFnew");
}

}  // namespace
}  // namespace zorvane
