/*
 * Runs AcceptedDrop on real files in a temporary folder, since acceptance depends on what is on
 * disk as well as on the name. One drop must come back unchanged; each of the others breaks a
 * single condition and must come back empty.
 */
#include "ui/command/dropped_files.h"

#include <gtest/gtest.h>

#include "tests/temp_dir.h"

namespace zorvane {
namespace {

using Paths = std::vector<std::filesystem::path>;

class DroppedFilesTest : public ::testing::Test {
 protected:
  DroppedFilesTest() {
    for (const char* name : {"a.xml.php", "B.XML.PHP", "notes.txt", "a.php", "a.xml.php.bak"}) {
      dir_.Write(name, "<r/>");
    }
    // Its name passes the suffix test, so only the regular file check can refuse it.
    std::filesystem::create_directory(dir_.path() / "folder.xml.php");
  }
  std::filesystem::path At(const char* name) const { return dir_.path() / name; }

  testing::TempDir dir_;
};

TEST_F(DroppedFilesTest, TakesOnlyDocumentsAndTakesThemWhole) {
  // The upper-case name covers the case folding, and its place before "a.xml.php" would expose a
  // reordering.
  const Paths documents{At("B.XML.PHP"), At("a.xml.php")};
  EXPECT_EQ(AcceptedDrop(documents), documents);  // in the drop's order

  const struct {
    const char* why;
    Paths drop;
  } refused[] = {
      {"nothing", {}},
      {"another kind of file", {At("notes.txt")}},
      {"one other among documents", {At("a.xml.php"), At("notes.txt"), At("B.XML.PHP")}},
      {"name only ends in .php", {At("a.php")}},
      {"suffix not at the end", {At("a.xml.php.bak")}},
      {"folder named like a document", {At("folder.xml.php")}},
      {"missing file", {At("gone.xml.php")}},
  };
  for (const auto& c : refused) EXPECT_TRUE(AcceptedDrop(c.drop).empty()) << c.why;
}

}  // namespace
}  // namespace zorvane
