// RewriteFiles as a user meets it on POSIX: the byte-order mark and line
// ends written, progress inside a file and a stop there, the first failing
// file (rights, invalid UTF-8, a missing file) ending the run, and a file
// with other names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "document/document_text.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "tests/child_process.h"
#include "tests/error_kind.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using testing::ErrorKindOf;
using testing::FolderNames;
using testing::InChild;
using testing::ReadBytes;
using testing::TempDir;

TEST(RewriteFilesTest, WritesByteOrderMarkAndCrLf) {
  TempDir dir;
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", std::string(kByteOrderMark)},
      {std::string(kByteOrderMark), std::string(kByteOrderMark)},
      {"<a><![CDATA[\xE3\x81\x82]]></a>\n<b/>",
       std::string(kByteOrderMark) + "<a><![CDATA[&#x3042;]]></a>\r\n<b/>\r\n"},
      {std::string(kByteOrderMark) + "x\r\ny\rz\n",
       std::string(kByteOrderMark) + "x\r\ny\r\nz\r\n"},
  };
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    paths.push_back(dir.Write("f" + std::to_string(i) + ".xml.php", cases[i].in));
  std::vector<std::size_t> progress;
  RewriteFiles(paths, kEncodeNumericRefs, [&](const RewriteStatus& status) {
    EXPECT_EQ(status.count, paths.size());
    EXPECT_EQ(*status.path, paths[status.index]);
    if (status.notices != nullptr) progress.push_back(status.index);  // saved
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ReadBytes(paths[i]), cases[i].out);
  EXPECT_EQ(progress, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Progress comes from inside a file as it is rewritten, and a stop asked for
// there leaves that file untouched with no temporary file.
TEST(RewriteFilesTest, ReportsProgressInsideAFileAndStopsWhenAsked) {
  TempDir dir;
  std::string document;
  while (document.size() < (1 << 20)) document += "<s><![CDATA[\xE3\x81\x82 & b]]></s>\n";
  const std::string encoded = RewriteDocument(document, kEncodeNumericRefs, "doc");
  const std::vector<fs::path> paths = {dir.Write("a.xml.php", document),
                                       dir.Write("b.xml.php", document),
                                       dir.Write("c.xml.php", document)};
  std::stop_source stop;
  std::vector<std::uint64_t> done_in_first;
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    if (status.index == 0 && status.size != 0) {
      EXPECT_EQ(status.size, document.size());
      done_in_first.push_back(status.done);
    }
    if (status.index == 1 && status.done > 0) stop.request_stop();
  };
  try {
    RewriteFiles(paths, kEncodeNumericRefs, progress, stop.get_token());
    ADD_FAILURE() << "not cancelled";
  } catch (const RewriteCancelled& cancelled) {
    EXPECT_EQ(cancelled.rewritten(), 1u);
  }
  EXPECT_TRUE(std::is_sorted(done_in_first.begin(), done_in_first.end()));
  EXPECT_GT(done_in_first.size(), 3u);
  EXPECT_EQ(done_in_first.back(), document.size());
  EXPECT_EQ(ReadBytes(paths[0]), encoded);
  EXPECT_EQ(ReadBytes(paths[1]), document);
  EXPECT_EQ(ReadBytes(paths[2]), document);
  EXPECT_EQ(FolderNames(dir.path()),
            (std::set<std::string>{"a.xml.php", "b.xml.php", "c.xml.php"}));
}

// The first failing file ends the command: earlier files stay rewritten, it
// and later ones are untouched.
TEST(RewriteFilesTest, StopsAtTheFirstFailingFile) {
  const std::string original = "CDATA[\xE3\x81\x82]\n";
  const std::string encoded = std::string(kByteOrderMark) + "CDATA[&#x3042;]\r\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    bool unprivileged;
    std::string message_start;
  };
  const Case cases[] = {
      {"read-only file, writable folder", [](const fs::path& p) { chmod(p.c_str(), 0444); }, true,
       "ファイル \""},
      {"invalid UTF-8",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "ok\x82\xA0"; }, false,
       "ファイル /"},
      {"missing", [](const fs::path& p) { fs::remove(p); }, false, "ファイル /"},
      {"folder", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }, false,
       "ファイル /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    std::vector<fs::path> paths;
    for (int i = 0; i < 5; ++i) {
      paths.push_back(dir.Write(std::to_string(i) + ".xml.php", original));
      chmod(paths.back().c_str(), 0666);
    }
    c.spoil(paths[2]);
    const std::string third = fs::is_regular_file(paths[2]) ? ReadBytes(paths[2]) : "";
    const std::string outcome = InChild({.unprivileged = c.unprivileged}, [&] {
      std::string message;
      const auto kind = ErrorKindOf([&] { RewriteFiles(paths, kEncodeNumericRefs); }, &message);
      return (kind == RewriteError::Kind::kCreate ? "create: " : "open: ") + message;
    });
    const std::string expected = (c.unprivileged ? "create: " : "open: ") + c.message_start;
    EXPECT_TRUE(outcome.starts_with(expected)) << outcome;
    EXPECT_EQ(ReadBytes(paths[0]), encoded);
    EXPECT_EQ(ReadBytes(paths[1]), encoded);
    if (fs::is_regular_file(paths[2])) {
      EXPECT_EQ(ReadBytes(paths[2]), third);
    }
    EXPECT_EQ(ReadBytes(paths[3]), original);
    EXPECT_EQ(ReadBytes(paths[4]), original);
    // Nothing else, such as a temporary file; the third may be gone.
    std::set<std::string> names = FolderNames(dir.path());
    names.erase("2.xml.php");
    EXPECT_EQ(names, (std::set<std::string>{"0.xml.php", "1.xml.php", "3.xml.php", "4.xml.php"}));
  }
}

// A second name of the file keeps the old contents: the file is replaced as a
// whole rather than overwritten in place, so it is never half-written. The
// user is told, as for any metadata a save cannot keep.
TEST(RewriteFilesTest, HardLinkKeepsTheOldContentsAndTheUserIsTold) {
  TempDir dir;
  const fs::path file = dir.Write("a.xml.php", "old");
  fs::create_hard_link(file, dir.path() / "b.xml.php");
  std::vector<std::string> told;
  RewriteFiles(std::vector<fs::path>{file}, kEncodeNumericRefs, [&](const RewriteStatus& status) {
    if (status.notices != nullptr) told = *status.notices;
  });
  EXPECT_EQ(ReadBytes(file), std::string(kByteOrderMark) + "old\r\n");
  EXPECT_EQ(ReadBytes(dir.path() / "b.xml.php"), "old");
  EXPECT_EQ(told, std::vector<std::string>{"ファイル " + file.string() +
                                           " にはほかの名前 (ハード リンク) が 1 "
                                           "個あります。それらの名前では元の内容のままです。"});
}

}  // namespace
}  // namespace zorvane
