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
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
#include "rewrite/rewrite.h"
#include "save/file_io.h"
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
// object lives: root only, with the tools of the Makefile's TEST_DEPS.
class MountedImage {
 public:
  MountedImage(const fs::path& folder, const std::string& make, const std::string& type)
      : at_(folder / "mount") {
    if (::geteuid() != 0) return;
    const fs::path image = folder / "image";
    fs::create_directory(at_);
    const std::string command = "truncate -s 16M '" + image.string() + "' && " + make + " '" +
                                image.string() + "' >/dev/null 2>&1 && mount -o loop -t " + type +
                                " '" + image.string() + "' '" + at_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~MountedImage() {
    if (mounted_) std::system(("umount -l '" + at_.string() + "'").c_str());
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
  const char* type;  // for mount -t
};

const Volume kVolumes[] = {
    {"the test folder", nullptr, nullptr},
    {"ext2 with 128-byte inodes: times in whole seconds", "mkfs.ext2 -q -I 128", "ext2"},
    // Through FUSE where the kernel has no exFAT of its own: neither an
    // exchange of names nor hard links.
    {"exFAT", "mkfs.exfat", "exfat-fuse"},
};

// Runs `body` with an empty folder on each volume that can be had here: the
// images as root only (said), and as root each must mount.
void OnEachVolume(const std::function<void(const fs::path&)>& body) {
  for (const Volume& volume : kVolumes) {
    SCOPED_TRACE(volume.name);
    TempDir dir;
    std::optional<MountedImage> image;
    if (volume.make != nullptr) {
      image.emplace(dir.path(), volume.make, volume.type);
      if (::geteuid() != 0) {
        std::cout << "SKIPPED, root only: " << volume.name << "\n";
        continue;
      }
      if (!image->mounted()) {
        ADD_FAILURE() << "not mounted (make deps: the Makefile's TEST_DEPS): " << volume.name;
        continue;
      }
    }
    const fs::path folder = (image ? image->path() : dir.path()) / "work";
    fs::create_directory(folder);
    body(folder);
  }
}

// Whether the folder's file system keeps permission bits (exFAT has none).
bool KeepsRights(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  struct stat st {};
  const bool kept =
      fd >= 0 && ::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 0777) == 0600;
  ::close(fd);
  fs::remove(probe);
  return kept;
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
    bool needs_rights = false;  // a file system that keeps permission bits (not exFAT)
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
      {"writes through a descriptor opened before the rename",
       [](SaveStep step, const fs::path& path, int& held) {
         if (step == SaveStep::kChecked) held = ::open(path.c_str(), O_WRONLY | O_APPEND);
         if (step == SaveStep::kPlaced) {
           WriteAll(held, "late\n");
           ::close(std::exchange(held, -1));
         }
       },
       kDocument + "late\n"},
      // The same with a write of as many bytes that leaves the times as they
      // were, as a write within one tick of the clock that stamps files
      // does: without a lease only the bytes tell.
      {"writes as many bytes through such a descriptor, its times unchanged",
       [](SaveStep step, const fs::path& path, int& held) {
         if (step == SaveStep::kChecked) held = ::open(path.c_str(), O_WRONLY);
         if (step == SaveStep::kPlaced) {
           struct stat st {};
           ASSERT_EQ(::fstat(held, &st), 0);
           ASSERT_EQ(::pwrite(held, "<b>", 3, 0), 3);
           const struct timespec times[2] = {st.st_atim, st.st_mtim};
           ASSERT_EQ(::futimens(held, times), 0);
           ::close(std::exchange(held, -1));
         }
       },
       "<b>" + kDocument.substr(3)},
      {"changes its rights", at_checked([](const fs::path& path) { ::chmod(path.c_str(), 0600); }),
       kDocument, true},
  };
  OnEachVolume([&](const fs::path& folder) {
    for (const Case& c : cases) {
      if (c.needs_rights && !KeepsRights(folder)) continue;
      SCOPED_TRACE(c.name);
      const fs::path path = folder / "a.xml.php";
      WriteDocument(path);
      int held = -1;
      std::string outcome;
      {
        // An open for writing waits for the lease this process holds to be
        // given up, which the save does as soon as the kernel tells it: the
        // other program is answered at once, not after the system's
        // lease-break time (45 s).
        const SaveHook hook([&](SaveStep step, const fs::path& saved) {
          const auto start = std::chrono::steady_clock::now();
          c.change(step, saved, held);
          EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        });
        outcome = Rewrite(path);
      }
      // A save that saw the change before its rename (a broken lease) has
      // no step after it: the editor writes once the save is over.
      if (held >= 0) c.change(SaveStep::kPlaced, path, held);
      EXPECT_EQ(outcome, c.left == kEncoded ? "ok" : ChangedError(path).what());
      EXPECT_EQ(ReadBytes(path), c.left);
      EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"a.xml.php"}));
      fs::remove(path);
    }
  });
}

// A file manager learns of a save from the folder's events and applies
// them in turn: the saved file must be in its list at the end, as after a
// plain rename of a new file over the name (`sed -i`).
TEST(SaveRaceTest, FileManagersApplyingTheEventsStillShowTheFile) {
  OnEachVolume([&](const fs::path& folder) {
    const fs::path path = folder / "a.xml.php";
    WriteDocument(path);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
              0);
    EXPECT_EQ(Rewrite(path), "ok");
    std::set<std::string> shown = {"a.xml.php"};
    alignas(inotify_event) char events[16384];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) shown.insert(event->name);
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) shown.erase(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(watch);
    EXPECT_EQ(shown, (std::set<std::string>{"a.xml.php"}));
    EXPECT_EQ(ReadBytes(path), kEncoded);
    fs::remove(path);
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
