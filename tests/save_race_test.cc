// A save raced by another program at the steps of its commit, on the kinds
// of file system users keep their files on. The promise under test: nothing
// the other program writes is lost. The save refuses and leaves the file as
// the other program left it, or the other program's change comes after the
// new content is in place.
//
// The other program is this process itself, from the save's step hook: its
// opens, writes and renames reach the kernel as any program's do. ctest runs
// the tests four times: as they are, and with the checks that files get
// where no lease can be had (ZORVANE_NO_LEASES=1: another user's file), where
// names cannot be exchanged (ZORVANE_NO_EXCHANGE=1: vfat, exFAT) and where
// neither (a network file system).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/converter.h"
#include "document/document_text.h"
#include "errors/errors.h"
#include "save/file_io.h"
#include "rewrite/rewrite.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::ReadBytes;
using testing::TempDir;

const std::string kDocument = "<a><![CDATA[\xE3\x81\x82]]></a>\n";
const std::string kEncoded = std::string(kByteOrderMark) + "<a><![CDATA[&#x3042;]]></a>\r\n";

bool LeasesOff() {
  const char* value = std::getenv("ZORVANE_NO_LEASES");
  return value != nullptr && std::string_view(value) == "1";
}

// A file system of its own, in an image mounted on a loop device while the
// object lives: root only, and where the tools are installed.
class MountedImage {
 public:
  MountedImage(const fs::path& folder, const std::string& make) : at_(folder / "mount") {
    if (::geteuid() != 0) return;
    const fs::path image = folder / "image";
    fs::create_directory(at_);
    const std::string command = "truncate -s 16M '" + image.string() + "' && " + make + " '" +
                                image.string() + "' >/dev/null 2>&1 && mount -o loop '" +
                                image.string() + "' '" + at_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~MountedImage() {
    if (mounted_) std::system(("umount '" + at_.string() + "'").c_str());
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return at_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

struct Volume {
  const char* name;
  const char* make;  // the command that makes its image; none: the test folder
};

const Volume kVolumes[] = {
    {"the test folder", nullptr},
    {"ext2 with 128-byte inodes: times in whole seconds", "mkfs.ext2 -q -I 128"},
};

// Runs `body` with an empty folder on each volume that can be had here.
void OnEachVolume(const std::function<void(const fs::path&)>& body) {
  for (const Volume& volume : kVolumes) {
    SCOPED_TRACE(volume.name);
    TempDir dir;
    std::optional<MountedImage> image;
    if (volume.make != nullptr) {
      image.emplace(dir.path(), volume.make);
      if (!image->mounted()) {
        std::cout << "not mounted (root and the tools needed): " << volume.name << "\n";
        continue;
      }
    }
    const fs::path folder = (image ? image->path() : dir.path()) / "work";
    fs::create_directory(folder);
    body(folder);
  }
}

void WriteAll(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The document, written anew at `path` (the folder may be a mounted image's,
// which TempDir does not make).
void WriteDocument(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WriteAll(fd, kDocument);
  ::close(fd);
}

// Whatever the save hook does to the file for the length of one test.
class SaveHook {
 public:
  explicit SaveHook(std::function<void(SaveStep, const fs::path&)> hook) {
    SetSaveStepHook(std::move(hook));
  }
  ~SaveHook() { SetSaveStepHook({}); }
  SaveHook(const SaveHook&) = delete;
  SaveHook& operator=(const SaveHook&) = delete;
};

// The outcome of rewriting `path` alone: "ok" or the error's message.
std::string Rewrite(const fs::path& path) {
  try {
    RewriteFiles(std::vector<fs::path>{path}, kEncodeNumericRefs);
    return "ok";
  } catch (const RewriteError& e) {
    return e.what();
  }
}

TEST(SaveRaceTest, AnotherProgramsChangeAtAnyStepIsNeverLost) {
  // What another program does, told each step of the save; `left` is what
  // the file then holds, the save refusing (or, for "nothing", succeeding).
  struct Case {
    const char* name;
    std::function<void(SaveStep, const fs::path&, int& held)> change;
    std::string left;
    bool needs_lease = false;
  };
  const auto at_checked = [](auto change) {
    return [change](SaveStep step, const fs::path& path, int&) {
      if (step == SaveStep::kChecked) change(path);
    };
  };
  const Case cases[] = {
      {"nothing", [](SaveStep, const fs::path&, int&) {}, kEncoded},
      {"appends a line", at_checked([](const fs::path& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         WriteAll(fd, "<b/>\n");
         ::close(fd);
       }),
       kDocument + "<b/>\n"},
      {"truncates it and writes", at_checked([](const fs::path& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
         WriteAll(fd, "other\n");
         ::close(fd);
       }),
       "other\n"},
      // Within the second of the file's last write: on a file system with
      // coarse times, only the contents tell.
      {"writes as many bytes in place", at_checked([](const fs::path& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         WriteAll(fd, "<b>");
         ::close(fd);
       }),
       "<b>" + kDocument.substr(3)},
      {"replaces it by a rename", at_checked([](const fs::path& path) {
         const fs::path other = path.parent_path() / "other.new";
         const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         WriteAll(fd, "renamed\n");
         ::close(fd);
         fs::rename(other, path);
       }),
       "renamed\n"},
      // An editor that opened the file before the new content went in and
      // writes a moment later through that descriptor.
      {"writes through a descriptor opened before the exchange",
       [](SaveStep step, const fs::path& path, int& held) {
         if (step == SaveStep::kChecked) held = ::open(path.c_str(), O_WRONLY | O_APPEND);
         if (step == SaveStep::kPlaced) {
           WriteAll(held, "late\n");
           ::close(std::exchange(held, -1));
         }
       },
       kDocument + "late\n", true},
      {"changes its rights", at_checked([](const fs::path& path) { ::chmod(path.c_str(), 0600); }),
       kDocument},
  };
  OnEachVolume([&](const fs::path& folder) {
    for (const Case& c : cases) {
      if (c.needs_lease && LeasesOff()) continue;
      SCOPED_TRACE(c.name);
      const fs::path path = folder / "a.xml.php";
      WriteDocument(path);
      int held = -1;
      std::string outcome;
      {
        const SaveHook hook(
            [&](SaveStep step, const fs::path& saved) { c.change(step, saved, held); });
        outcome = Rewrite(path);
      }
      // A file system without the exchange has no step after it: the
      // editor writes once the save is over.
      if (held >= 0) {
        WriteAll(held, "late\n");
        ::close(held);
      }
      EXPECT_EQ(outcome, c.left == kEncoded ? "ok" : ChangedError(path).what());
      EXPECT_EQ(ReadBytes(path), c.left);
      EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"a.xml.php"}));
      fs::remove(path);
    }
  });
}

// A program that holds the file open for writing (an editor that opened it
// with O_TRUNC and writes a moment later) would write into a file no longer
// at the path: the save refuses it, as Windows refuses a file open in
// another program, and the program's write lands in the file.
TEST(SaveRaceTest, FileOpenForWritingElsewhereIsRefused) {
  if (LeasesOff()) GTEST_SKIP() << "told only by a lease";
  OnEachVolume([&](const fs::path& folder) {
    const fs::path path = folder / "a.xml.php";
    WriteDocument(path);
    const int editor = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    EXPECT_EQ(Rewrite(path), CreateError(path, kOpenForWriting).what());
    WriteAll(editor, "edited\n");
    ::close(editor);
    EXPECT_EQ(ReadBytes(path), "edited\n");
    EXPECT_EQ(Rewrite(path), "ok");  // once it is closed
    EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"a.xml.php"}));
    fs::remove(path);
  });
}

}  // namespace
}  // namespace zorvane
