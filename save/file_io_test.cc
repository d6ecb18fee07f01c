// Files on disk: loading, safe replacement and the command over many files.
#include "save/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <vector>

#include "document/document_text.h"
#include "errors/errors.h"
#include "tests/child_process.h"
#include "tests/error_kind.h"
#include "tests/temp_dir.h"
#include "tests/whole_file.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using testing::ErrorKindOf;
using testing::FolderNames;
using testing::InChild;
using testing::ReadBytes;
using testing::TempDir;

// A file the user may not write is refused, naming the absolute path and
// the reason; one without any write bit is read-only even to root, whom the
// system would let write it.
TEST(ReplaceFileContentsTest, RefusesWhatMayNotBeWrittenAndWhatIsReadOnly) {
  struct Case {
    mode_t mode;
    bool unprivileged;
    std::string reason;
  };
  const Case cases[] = {
      {0444, true, std::string(kReadOnly)},
      {0444, false, std::string(kReadOnly)},
      {0644, true, "アクセスが拒否されました (EACCES)"},  // root's file, written by another user
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + (c.unprivileged ? " as another user" : " as the owner"));
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const fs::path file = dir.Write("ro.xml.php", "old");
    chmod(file.c_str(), c.mode);
    const std::string message = InChild({.unprivileged = c.unprivileged}, [&] {
      std::string message;
      ErrorKindOf([&] { ReplaceFileContents(file, kByteOrderMark, "new"); }, &message);
      return message;
    });
    EXPECT_EQ(message, "ファイル \"" + file.string() + "\" を作成できません。" + c.reason);
    EXPECT_EQ(ReadBytes(file), "old");
  }
}

TEST(ReplaceFileContentsTest, FollowsSymbolicLinksAndKeepsPermissionBits) {
  TempDir dir;
  const fs::path target = dir.Write("real/doc.xml.php", "old");
  chmod(target.c_str(), 0751);
  const fs::path link = dir.path() / "link.xml.php";
  fs::create_symlink("real/doc.xml.php", link);

  ReplaceFileContents(link, kByteOrderMark, "new");

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), std::string(kByteOrderMark) + "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(FolderNames(target.parent_path()), std::set<std::string>{"doc.xml.php"});
}

TEST(ReplaceFileContentsTest, WriteFailureLeavesTheOriginalAndNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir.Write("big.xml.php", "original");
  const std::string message = InChild({.file_size = 4096}, [&] {
    signal(SIGXFSZ, SIG_IGN);
    std::string message;
    const auto kind = ErrorKindOf(
        [&] { ReplaceFileContents(file, kByteOrderMark, std::string(100000, 'x')); }, &message);
    return kind == RewriteError::Kind::kWrite ? message : "not a write error: " + message;
  });
  EXPECT_EQ(message, "ストリームへの書き込みエラー");
  EXPECT_EQ(ReadBytes(file), "original");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"big.xml.php"});
}

// A temporary file is locked while its writer lives; a later save in its
// folder removes those left by writers that are gone (a kill, a power cut
// on a file system without O_TMPFILE) and nothing else. Each case runs in a
// child: the removal happens once per folder and process.
TEST(StaleTemporaryFileTest, LaterSaveRemovesOnlyTheUnlockedOnes) {
  struct Entry {
    const char* name;
    const char* content;
    fs::perms perms;
    bool locked;
    bool removed;
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const Entry entries[] = {
      {".doc.xml.php.zorvane-0123456789ab", "partial", rw, false, true},
      {".other.xml.php.zorvane-00000000beef", "", rw, false, true},  // emptied after a failure
      {".doc.xml.php.zorvane-aaaaaaaaaaaa", "in use", rw, true, false},
      // Just made by a writer that has not locked it yet: mode 0 and empty.
      {".doc.xml.php.zorvane-bbbbbbbbbbbb", "", fs::perms::none, false, false},
      {".doc.xml.php.zorvane-0123", "mine", rw, false, false},
      {"doc.xml.php.zorvane-0123456789ab", "mine", rw, false, false},
      {".doc.xml.php.zorvane-0123456789AB", "mine", rw, false, false},
  };
  TempDir dir;
  const fs::path file = dir.Write("doc.xml.php", "old");
  std::vector<int> locks;
  for (const Entry& e : entries) {
    const fs::path path = dir.Write(e.name, e.content);
    if (e.locked) {
      locks.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
    fs::permissions(path, e.perms);
  }
  EXPECT_EQ(InChild({},
                    [&] {
                      ReplaceFileContents(file, kByteOrderMark, "new");
                      return std::string("saved");
                    }),
            "saved");
  EXPECT_EQ(ReadBytes(file), std::string(kByteOrderMark) + "new");
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.path() / e.name), !e.removed) << e.name;
  for (const int fd : locks) close(fd);
}

TEST(StaleTemporaryFileTest, NamedTemporaryFileIsLockedWhileItsWriterLives) {
  TempDir dir;
  const fs::path file = dir.Write("doc.xml.php", "old");
  FileReplacement replacement(file);
  replacement.Write("new");
  for (const std::string& name : FolderNames(dir.path())) {
    if (name == "doc.xml.php") continue;
    const int fd = open((dir.path() / name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << name << " is not locked";
    close(fd);
  }
  replacement.Commit();
  EXPECT_EQ(ReadBytes(file), "new");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"doc.xml.php"});
}

// The old file, once replaced, is removed; where that fails (the folder made
// read-only meanwhile), the user is told which name keeps the old content.
TEST(ReplaceFileContentsTest, OldContentLeftBehindIsSaid) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const fs::path file = dir.Write("work/doc.xml.php", "old");
  const fs::path folder = file.parent_path();
  testing::GiveToUnprivilegedUser(folder);
  const std::string told = InChild({.unprivileged = true}, [&] {
    SetSaveStepHook([&](SaveStep step, const fs::path&) {
      if (step == SaveStep::kPlaced) chmod(folder.c_str(), 0555);
    });
    FileContents original(file, {}, Hold::kUntilReplaced);
    FileReplacement replacement(file, original);
    replacement.Write("new");
    replacement.Commit();
    std::string notices;
    for (const std::string& notice : replacement.Notices()) notices += notice;
    return notices;
  });
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadBytes(file), "new");
  std::set<std::string> names = FolderNames(folder);
  ASSERT_EQ(names.size(), 2u);
  names.erase("doc.xml.php");
  const std::string left = *names.begin();
  EXPECT_EQ(ReadBytes(folder / left), "old");
  EXPECT_NE(told.find(left), std::string::npos) << told;
}

// Every extended attribute of a file, the POSIX ACL among them.
std::map<std::string, std::string> Attributes(const fs::path& path) {
  std::map<std::string, std::string> attributes;
  std::string names(4096, '\0');
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return attributes;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(4096, '\0');
    const ssize_t length = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    attributes[name] = value;
  }
  return attributes;
}

// Who may read or write the file must not change: its ACL, group and other
// extended attributes carry over, and an ACL the folder would give new files
// is not added to a file that had none.
TEST(ReplaceFileContentsTest, KeepsAccessControlListsAndExtendedAttributes) {
  TempDir dir;
  const fs::path file = dir.Write("acl.xml.php", "old");
  ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);  // group nogroup
  ASSERT_EQ(
      std::system(("setfacl -m u::rw-,u:daemon:rw-,g::r--,m::rw-,o::--- " + file.string()).c_str()),
      0);
  ASSERT_EQ(setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
  const auto before = Attributes(file);
  ASSERT_TRUE(before.contains("system.posix_acl_access"));
  struct stat old_st {};
  ASSERT_EQ(stat(file.c_str(), &old_st), 0);

  const fs::path plain = dir.Write("sub/plain.xml.php", "old");
  ASSERT_EQ(std::system(("setfacl -d -m u:daemon:rwx " + plain.parent_path().string()).c_str()), 0);

  ReplaceFileContents(file, kByteOrderMark, "new");
  ReplaceFileContents(plain, kByteOrderMark, "new");

  EXPECT_EQ(ReadBytes(file), std::string(kByteOrderMark) + "new");
  EXPECT_EQ(Attributes(file), before);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode, old_st.st_mode);
  EXPECT_FALSE(Attributes(plain).contains("system.posix_acl_access"));
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"acl.xml.php", "sub"}));
}

TEST(ReadFileBytesTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.xml.php";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path() / "missing.xml.php", "ファイルまたはフォルダーが見つかりません (ENOENT)"},
      {dir.path(), "フォルダーです (EISDIR)"},
      {fifo, std::string(kNotRegularFile)},
      {"/dev/null", std::string(kNotRegularFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string message;
    EXPECT_EQ(ErrorKindOf([&] { ReadFileBytes(c.path); }, &message), RewriteError::Kind::kOpen);
    EXPECT_EQ(message, "ファイル " + c.path.string() + " は開けません。 " + c.reason + " ");
  }
}

}  // namespace
}  // namespace zorvane
