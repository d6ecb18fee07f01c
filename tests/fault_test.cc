// Faults around rewriting files in place: writes that fail part-way, a process
// killed mid-run, files that change between being chosen and being rewritten,
// paths that are not regular files, many files and files of great size. The
// promise under test: every file ends up exactly as it was or completely
// rewritten, with a clear error for whatever could not be done.
//
// Where exit statuses and signals matter the built zorvane-cli runs in a child
// process; elsewhere the library runs in a forked child, so that limits and a
// change of user stay out of the test process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <thread>

#include "codec/converter.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "save/file_io.h"
#include "signals/interrupt.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/sanitizer.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CliResult;
using testing::FolderNames;
using testing::GiveToUnprivilegedUser;
using testing::InChild;
using testing::ReadBytes;
using testing::RunCli;
using testing::StartCli;
using testing::SwitchesUser;
using testing::TempDir;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whether the run forces the named temporary files that file systems without
// O_TMPFILE get (ctest runs these tests both ways).
bool NamedTemporaryFilesForced() {
  const char* value = std::getenv("ZORVANE_NO_O_TMPFILE");
  return value != nullptr && std::string_view(value) == "1";
}

std::string Encoded(std::string_view document) {
  return RewriteDocument(document, kEncodeNumericRefs, "test");
}

// A document of `lines` LF-ended lines: sections of Japanese text with markup
// characters, and plain lines between them.
std::string Document(int seed, std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string n = std::to_string(seed) + "-" + std::to_string(i);
    if (i % 3 == 2) {
      text += "<plain>ascii " + n + "</plain>\n";
    } else {
      text += "<s id=\"" + n + "\"><![CDATA[日本語のテキスト " + n + " & <b>ü</b> 😀]]></s>\n";
    }
  }
  return text;
}

// Everything under `root` but `except`: kind, permission bits, and contents or
// link target, to show that nothing else was touched.
std::map<std::string, std::string> Snapshot(const fs::path& root,
                                            const std::set<fs::path>& except = {}) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (except.contains(entry.path())) continue;
    struct stat st {};
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
    std::string value = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) value += " " + ReadBytes(entry.path());
    if (S_ISLNK(st.st_mode)) value += " -> " + fs::read_symlink(entry.path()).string();
    snapshot[entry.path().lexically_relative(root).string()] = value;
  }
  return snapshot;
}

// How a rewrite ended: "ok", or the error's kind and message.
std::string Outcome(const std::function<void()>& action) {
  try {
    action();
    return "ok";
  } catch (const RewriteError& e) {
    constexpr const char* kKinds[] = {"open", "create", "write"};
    return std::string(kKinds[static_cast<int>(e.kind())]) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

std::string OpenMessage(const fs::path& path, std::string_view reason) {
  return "ファイル " + path.string() + " は開けません。 " + std::string(reason) + " ";
}

// What a run over several files says after its error: where it stopped.
std::string StoppedAt(std::size_t count, std::size_t rewritten, const fs::path& path) {
  return "\n選んだ " + std::to_string(count) + " 個のファイルのうち " + std::to_string(rewritten) +
         " 個を書き換えました。ファイル " + path.string() +
         (rewritten + 1 < count ? " とそれより後のファイルは" : " は") + "変更していません。";
}

std::string CannotRewriteMessage(const fs::path& path, std::string_view reason) {
  return "ファイル " + path.string() + " は書き換えられません。" + std::string(reason) + "。";
}

std::string CreateMessage(const fs::path& path, std::string_view reason) {
  return "ファイル \"" + path.string() + "\" を作成できません。" + std::string(reason);
}

// --- Writes that fail part-way --------------------------------------------

TEST(WriteFailureTest, FileSizeLimitAnywhereInTheWriteKeepsTheOriginal) {
  const std::string original = Document(1, 60);
  const std::string result = Encoded(original);
  const std::string failure = "write: ストリームへの書き込みエラー";
  struct Case {
    rlim_t limit;
    std::string outcome;
  };
  // Nothing written, inside the byte-order mark, right after it, half-way,
  // one byte short; and the limit that just fits, which must succeed.
  const Case cases[] = {{0, failure},
                        {2, failure},
                        {3, failure},
                        {result.size() / 2, failure},
                        {result.size() - 1, failure},
                        {result.size(), "ok"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    TempDir dir;
    const fs::path paths[] = {dir.Write("doc.xml.php", original)};
    const std::string outcome = InChild({.file_size = c.limit}, [&] {
      signal(SIGXFSZ, SIG_IGN);
      return Outcome([&] { RewriteFiles(paths, kEncodeNumericRefs); });
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ReadBytes(paths[0]), c.outcome == "ok" ? result : original);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"doc.xml.php"});
  }
}

TEST(WriteFailureTest, CliStopsAtTheFileThatCannotBeWritten) {
  TempDir dir;
  const std::string small = Document(2, 3);
  const std::string large = Document(3, 300);
  const fs::path a = dir.Write("a.xml.php", small);
  const fs::path b = dir.Write("b.xml.php", large);
  const fs::path c = dir.Write("c.xml.php", small);
  const CliResult run = RunCli({"encode", dir.path().string()}, {},
                               {.limits = {.file_size = Encoded(small).size() + 100}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zorvane-cli: " + b.string() +
                         ": ストリームへの書き込みエラー。ファイルが大きすぎます (EFBIG)" +
                         StoppedAt(3, 1, b) + "\n");
  EXPECT_EQ(ReadBytes(a), Encoded(small));
  EXPECT_EQ(ReadBytes(b), large);
  EXPECT_EQ(ReadBytes(c), small);
  EXPECT_EQ(FolderNames(dir.path()),
            (std::set<std::string>{"a.xml.php", "b.xml.php", "c.xml.php"}));
}

// Disk errors after the new content is in place, injected by strace: the
// folder's flush failing is the run's failure; the old file that cannot be
// removed is said, naming the file that keeps it. Neither may pass unsaid.
TEST(WriteFailureTest, DiskErrorsOnceTheFileIsPlacedAreSaid) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    FAIL() << "strace is needed to inject the errors (make deps: the Makefile's TEST_DEPS)";
  struct Case {
    const char* name;
    const char* call;  // the call made to fail
    bool only_folder;  // only where it names the folder (strace -P)
    int status;
    const char* said;   // in standard error
    std::size_t names;  // in the folder afterwards
  };
  const Case cases[] = {
      {"the folder's flush", "fsync", true, 2,
       "ストリームへの書き込みエラー。入出力エラーが起きました (EIO)", 1},
      {"the old file's removal", "unlinkat", false, 0,
       "の元の内容が一時ファイル .a.xml.php.zorvane-", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string small = Document(2, 3);
    const fs::path file = dir.Write("a.xml.php", small);
    // LeakSanitizer cannot run under ptrace: off for the sanitizer builds.
    std::vector<std::string> args = {"-f",        "-qq", "-o",
                                     "/dev/null", "-E",  "LSAN_OPTIONS=detect_leaks=0"};
    if (c.only_folder) args.insert(args.end(), {"-P", dir.path().string()});
    args.insert(args.end(), {"-e", std::string("trace=") + c.call, "-e",
                             std::string("inject=") + c.call + ":error=EIO",
                             testing::CliProgram().string(), "encode", file.string()});
    const CliResult run = RunCli(args, {}, {.program = "/usr/bin/strace"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), Encoded(small));
    EXPECT_EQ(FolderNames(dir.path()).size(), c.names);
  }
}

// A file's flush failing in the middle of a batch (the third fsync of the
// run, EIO injected by strace): every file of the batch is flushed before the
// first is put in place, so the two before it, flushed, are put in place, and
// it and the files after it are untouched, with no temporary file left.
TEST(WriteFailureTest, FlushFailingInTheMiddleOfABatchEndsTheRunAtItsFile) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    FAIL() << "strace is needed to inject the errors (make deps: the Makefile's TEST_DEPS)";
  constexpr std::size_t kCount = 5;
  constexpr std::size_t kFailing = 2;
  TempDir dir;
  std::vector<std::string> documents;
  std::vector<std::string> args = {"-f",
                                   "-qq",
                                   "-o",
                                   "/dev/null",
                                   "-E",
                                   "LSAN_OPTIONS=detect_leaks=0",
                                   "-e",
                                   "trace=fsync",
                                   "-e",
                                   "inject=fsync:error=EIO:when=3",
                                   testing::CliProgram().string(),
                                   "encode"};
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < kCount; ++i) {
    documents.push_back(Document(static_cast<int>(i), 4 + i));
    files.push_back(dir.Write("f" + std::to_string(i) + ".xml.php", documents[i]));
    args.push_back(files[i].string());
  }
  const CliResult run = RunCli(args, {}, {.program = "/usr/bin/strace"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("入出力エラーが起きました (EIO)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(StoppedAt(kCount, kFailing, files[kFailing])), std::string::npos)
      << run.err;
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(ReadBytes(files[i]), i < kFailing ? Encoded(documents[i]) : documents[i]) << i;
  }
  EXPECT_EQ(FolderNames(dir.path()).size(), kCount);
}

// --- A process killed at random moments ------------------------------------

TEST(KillTest, KilledAnywhereLeavesTheOriginalOrTheWholeResult) {
  TempDir dir;
  const std::string name = "big.xml.php";
  const std::string original = Document(4, 50000);  // about 3 MB
  const std::string once = Encoded(original);
  const std::string twice = Encoded(once);
  const fs::path file = dir.Write(name, original);

  // An uninterrupted run, timed only to spread the kills over a run's length.
  const auto start = std::chrono::steady_clock::now();
  const CliResult first = RunCli({"encode", file.string()});
  const auto length = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(ReadBytes(file), once);

  const char* seed_text = std::getenv("ZORVANE_FAULT_SEED");
  const unsigned seed = seed_text != nullptr ? std::strtoul(seed_text, nullptr, 10) : 20261215u;
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(length * 6 / 5).count());
  int kept_rounds = 0, stray_rounds = 0;
  // Files an earlier round's writer left empty and without rights, which
  // saves leave alone for a minute (below): they are not this round's.
  std::set<std::string> earlier;
  for (int round = 0; round < 10; ++round) {
    const long long micros = delay(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                 ", killed after " + std::to_string(micros) + " us");
    dir.Write(name, original);
    const pid_t pid = StartCli({"encode", file.string()});
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const std::string after = ReadBytes(file);
    const bool kept = after == original;
    ASSERT_TRUE(kept || after == once) << "a file of " << after.size() << " bytes";
    std::set<std::string> strays = FolderNames(dir.path());
    strays.erase(name);
    for (const std::string& stray : earlier) strays.erase(stray);
    // A named temporary file may stay, whole or not, until the next save of
    // the file. An unnamed one goes with the process, unless the kill fell
    // between naming it and renaming it over the file: then it is whole.
    ASSERT_LE(strays.size(), 1u);
    if (!strays.empty() && !NamedTemporaryFilesForced()) {
      EXPECT_TRUE(ReadBytes(dir.path() / *strays.begin()) == once)
          << "an unnamed temporary file left with part of the result";
    }
    kept_rounds += kept ? 1 : 0;
    stray_rounds += strays.empty() ? 0 : 1;

    // The next run, over the folder, rewrites the file and removes the stray
    // temporary file, which no process holds any more.
    const CliResult next = RunCli({"encode", dir.path().string()});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadBytes(file), kept ? once : twice);
    // A writer killed between creating its named file and locking it leaves
    // it empty and without rights; saves leave such a file alone for a
    // minute, as its writer may still be about to lock it.
    std::set<std::string> left = FolderNames(dir.path());
    left.erase(name);
    for (const std::string& stray : left) {
      struct stat st {};
      ASSERT_EQ(::stat((dir.path() / stray).c_str(), &st), 0);
      EXPECT_TRUE(st.st_size == 0 && (st.st_mode & 07777) == 0) << stray << " left behind";
    }
    earlier = left;
  }
  // Which moments the kills met, to tell whether they landed inside runs.
  std::cout << "kills that left the original: " << kept_rounds
            << ", that left a stray temporary file: " << stray_rounds << "\n";
}

// --- Ctrl-C, SIGTERM and SIGHUP during a save -------------------------------

// An interrupt in the middle of a file stops the run there: that file keeps
// its old content, no temporary file is left, the files before it stay
// rewritten, and the process ends by the signal. A second interrupt ends it
// at once, with the same outcome on disk.
TEST(InterruptTest, MidFileLeavesTheFileUntouchedAndNoTemporaryFile) {
  std::string original;
  while (original.size() < (2 << 20)) original += "<s><![CDATA[\xE3\x81\x82 & b]]></s>\n";
  const std::string encoded = Encoded(original);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const int count : {1, 2}) {
      SCOPED_TRACE("signal " + std::to_string(signal_number) + " x" + std::to_string(count));
      TempDir dir;
      const fs::path paths[] = {dir.Write("a.xml.php", original), dir.Write("b.xml.php", original),
                                dir.Write("c.xml.php", original)};
      const std::string outcome = InChild({}, [&] {
        CatchInterrupts();
        const InterruptibleRun run;
        std::stop_source stop;
        int raised = 0;
        const RewriteProgress progress = [&](const RewriteStatus& status) {
          if (status.index == 1 && status.done > 0 && raised < count) {
            ++raised;
            raise(signal_number);
          }
          if (CaughtInterrupt() != 0) stop.request_stop();
        };
        try {
          RewriteFiles(paths, kEncodeNumericRefs, progress, stop.get_token());
        } catch (const RewriteCancelled& cancelled) {
          if (cancelled.rewritten() == 1) EndByInterrupt();
          return "cancelled after " + std::to_string(cancelled.rewritten());
        }
        return std::string("not interrupted");
      });
      EXPECT_EQ(outcome, "child ended by signal " + std::to_string(signal_number));
      EXPECT_EQ(ReadBytes(paths[0]), encoded);
      EXPECT_EQ(ReadBytes(paths[1]), original);
      EXPECT_EQ(ReadBytes(paths[2]), original);
      EXPECT_EQ(FolderNames(dir.path()),
                (std::set<std::string>{"a.xml.php", "b.xml.php", "c.xml.php"}));
    }
  }
}

// The handler removes the noted file by a name it holds itself: the save's
// own string may change or go at any moment.
TEST(InterruptTest, SecondInterruptRemovesTheNotedFileWhateverBecameOfTheSavesString) {
  TempDir dir;
  const fs::path temporary = dir.Write(".doc.xml.php.zorvane-0123456789ab", "partial");
  const std::string outcome = InChild({}, [&] {
    CatchInterrupts();
    const InterruptibleRun run;
    NotedTemporaryFile noted;
    std::string name = temporary.string();
    noted.Set(AT_FDCWD, name.c_str());
    name.assign(name.size(), 'x');  // the save's string reused, as a retry does
    name = std::string();
    raise(SIGTERM);
    raise(SIGTERM);
    return std::string("not ended");
  });
  EXPECT_EQ(outcome, "child ended by signal " + std::to_string(SIGTERM));
  EXPECT_FALSE(fs::exists(temporary));
}

// --- Files that change between being chosen and being rewritten ------------

// A change due inside the converter, that is after the file was read and
// before it is saved.
std::function<void()> pending_change;

char* EncodeAfterPendingChange(std::string_view in, char* out, bool& line_end) {
  if (pending_change) std::exchange(pending_change, nullptr)();
  return EncodeNumericRefsInto(in, out, line_end);
}

constexpr Converter kEncodeAfterPendingChange{&EncodeAfterPendingChange, kEncodeMaxGrowth};

// What a path is now: "file" (with its original bytes), "changed file",
// "folder" (empty), "fifo", "link" or "missing".
std::string Describe(const fs::path& path, std::string_view original) {
  const fs::file_status status = fs::symlink_status(path);
  switch (status.type()) {
    case fs::file_type::regular:
      return ReadBytes(path) == original ? "file" : "changed file";
    case fs::file_type::directory:
      return fs::is_empty(path) ? "folder" : "full folder";
    case fs::file_type::fifo:
      return "fifo";
    case fs::file_type::symlink:
      return "link";
    case fs::file_type::not_found:
      return "missing";
    default:
      return "other";
  }
}

TEST(RaceTest, MiddleFileChangedBeforeItIsReadOrSaved) {
  enum When { kBeforeRead, kBeforeSave };
  using Change = void (*)(const fs::path& file);
  struct Case {
    const char* name;
    When when;
    Change change;
    std::string kind;  // "open" or "create"
    std::string reason;
    std::string after;  // what the middle path is afterwards (see Describe)
  };
  const Change vanish = [](const fs::path& f) { fs::remove(f); };
  const Change to_folder = [](const fs::path& f) {
    fs::remove(f);
    fs::create_directory(f);
  };
  const Change to_fifo = [](const fs::path& f) {
    fs::remove(f);
    mkfifo(f.c_str(), 0600);
  };
  const Change no_rights = [](const fs::path& f) { chmod(f.c_str(), 0); };
  const Change folder_read_only = [](const fs::path& f) { chmod(f.parent_path().c_str(), 0555); };
  const Change to_dangling_link = [](const fs::path& f) {
    fs::remove(f);
    fs::create_symlink("gone", f);
  };
  const Change to_link_loop = [](const fs::path& f) {
    fs::remove(f);
    fs::create_symlink(f.filename(), f);
  };
  const Change truncate = [](const fs::path& f) { fs::resize_file(f, 10); };
  const Change append = [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; };
  const std::string kLoop = "シンボリック リンクが多すぎるか、循環しています (ELOOP)";
  // A change while the file is rewritten is found before the new content is
  // put in place: the file stays as the other program left it.
  const std::string kChanged(kChangedWhileRewritten);
  const Case cases[] = {
      {"vanishes", kBeforeRead, vanish, "open", "ファイルまたはフォルダーが見つかりません (ENOENT)",
       "missing"},
      {"becomes a folder", kBeforeRead, to_folder, "open", "フォルダーです (EISDIR)", "folder"},
      {"becomes a folder", kBeforeSave, to_folder, "open", kChanged, "folder"},
      {"becomes a FIFO", kBeforeRead, to_fifo, "open", std::string(kNotRegularFile), "fifo"},
      {"becomes a FIFO", kBeforeSave, to_fifo, "open", kChanged, "fifo"},
      {"loses its rights", kBeforeRead, no_rights, "open", "アクセスが拒否されました (EACCES)",
       "file"},
      {"loses its rights", kBeforeSave, no_rights, "open", kChanged, "file"},
      {"is cut short", kBeforeSave, truncate, "open", kChanged, "changed file"},
      {"is written to", kBeforeSave, append, "open", kChanged, "changed file"},
      {"folder turns read-only", kBeforeSave, folder_read_only, "create",
       "アクセスが拒否されました (EACCES)", "file"},
      {"becomes a dangling link", kBeforeRead, to_dangling_link, "open",
       "ファイルまたはフォルダーが見つかりません (ENOENT)", "link"},
      {"becomes a dangling link", kBeforeSave, to_dangling_link, "open", kChanged, "link"},
      {"becomes a link loop", kBeforeRead, to_link_loop, "open", kLoop, "link"},
      {"becomes a link loop", kBeforeSave, to_link_loop, "open", kChanged, "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) +
                 (c.when == kBeforeRead ? " before read" : " during rewrite"));
    TempDir dir;
    const std::string first = Document(5, 4), middle = Document(6, 4), last = Document(7, 4);
    const fs::path paths[] = {dir.Write("a.xml.php", first), dir.Write("b.xml.php", middle),
                              dir.Write("c.xml.php", last)};
    GiveToUnprivilegedUser(dir.path());
    // As "nobody", so that rights bind; the change is made as the same user.
    const std::string outcome = InChild({.unprivileged = true}, [&] {
      const RewriteProgress progress = [&](const RewriteStatus& status) {
        if (status.index != 1 || status.size != 0) return;
        const fs::path& path = *status.path;
        if (c.when == kBeforeRead) c.change(path);
        if (c.when == kBeforeSave) pending_change = [&c, path] { c.change(path); };
      };
      // The same changes to a file waiting in its batch are in
      // rewrite_files_test.cc.
      return Outcome([&] { RewriteFiles(paths, kEncodeAfterPendingChange, progress); });
    });
    // A folder that turns read-only fails the first file waiting in its
    // batch to be put in place.
    const bool whole_folder = c.change == folder_read_only && c.when == kBeforeSave;
    const fs::path& failed = paths[whole_folder ? 0 : 1];
    const std::string message = c.kind == "create"     ? CreateMessage(failed, c.reason)
                                : c.reason == kChanged ? CannotRewriteMessage(failed, c.reason)
                                                       : OpenMessage(failed, c.reason);
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    std::set<std::string> names = FolderNames(dir.path());
    // A named temporary file in a folder that turned read-only cannot be
    // removed: it is emptied, and the message says that it stays; so are
    // those of the files after it in its batch.
    if (NamedTemporaryFilesForced() && c.when == kBeforeSave && c.kind == "create") {
      std::string said = c.kind + ": " + message;
      for (const fs::path& path :
           whole_folder ? std::vector{paths[0], paths[1]} : std::vector{paths[1]}) {
        const std::string stray = "." + path.filename().string() + ".zorvane-";
        const auto left = std::ranges::find_if(names, [&](const std::string& n) {
          return n.starts_with(stray) && n.size() == stray.size() + 12;
        });
        ASSERT_NE(left, names.end()) << stray;
        EXPECT_EQ(fs::file_size(dir.path() / *left), 0u);
        said += "。一時ファイル " + *left + " は削除できませんでした";
        names.erase(left);
      }
      EXPECT_EQ(outcome, said);
    } else {
      EXPECT_EQ(outcome, c.kind + ": " + message);
    }
    EXPECT_EQ(ReadBytes(paths[0]), whole_folder ? first : Encoded(first));
    EXPECT_EQ(Describe(paths[1], middle), c.after);
    EXPECT_EQ(ReadBytes(paths[2]), last);
    std::set<std::string> expected = {"a.xml.php", "b.xml.php", "c.xml.php"};
    if (c.after == "missing") expected.erase("b.xml.php");
    EXPECT_EQ(names, expected);
  }
}

TEST(RaceTest, FolderThatIsNotWritable) {
  TempDir dir;
  const std::string original = Document(8, 4);
  const fs::path file = dir.Write("doc.xml.php", original);
  GiveToUnprivilegedUser(dir.path());
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);

  const CliResult run = RunCli({"encode", file.string()}, {}, {.limits = {.unprivileged = true}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "zorvane-cli: " + CreateMessage(file, "アクセスが拒否されました (EACCES)") + "\n");
  // Reading needs no write right: the check still works there.
  const CliResult check =
      RunCli({"encode", "--check", file.string()}, {}, {.limits = {.unprivileged = true}});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_TRUE(check.out.starts_with(file.string() + ":")) << check.out;

  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(file), original);
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"doc.xml.php"});
}

// --- Paths that are not regular files ---------------------------------------

TEST(SpecialPathTest, EachIsAClearErrorAndNothingElseIsTouched) {
  struct Case {
    const char* name;
    std::string reason;
    // Whether the files named before it are rewritten: paths that do not
    // resolve stop the run before any file is read.
    bool earlier_rewritten;
  };
  const Case cases[] = {
      {"pipe.xml.php", std::string(kNotRegularFile), true},
      {"/dev/null", std::string(kNotRegularFile), true},
      {"loop.xml.php", "シンボリック リンクが多すぎるか、循環しています (ELOOP)", false},
      {"dangling.xml.php", "ファイルまたはフォルダーが見つかりません (ENOENT)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string document = Document(9, 3);
    const fs::path a = dir.Write("a.xml.php", document);
    const fs::path z = dir.Write("z.xml.php", document);
    ASSERT_EQ(mkfifo((dir.path() / "pipe.xml.php").c_str(), 0600), 0);
    fs::create_symlink("loop.xml.php", dir.path() / "loop.xml.php");
    fs::create_symlink("missing.xml.php", dir.path() / "dangling.xml.php");
    const fs::path special = dir.path() / c.name;  // an absolute name stays as it is
    const auto before = Snapshot(dir.path(), {a});

    const CliResult run =
        RunCli({"encode", a.string(), special.string(), z.string()}, {}, {.timeout = 20s});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 2);
    // Found before the run as not a file, or met by the run after the first.
    EXPECT_EQ(run.err, "zorvane-cli: " + OpenMessage(special, c.reason) +
                           (c.earlier_rewritten ? StoppedAt(3, 1, special) : "") + "\n");
    EXPECT_EQ(ReadBytes(a), c.earlier_rewritten ? Encoded(document) : document);
    EXPECT_EQ(Snapshot(dir.path(), {a}), before);
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Entries named as documents that are no regular files are passed over,
// each named on standard error.
TEST(SpecialPathTest, FolderWalkPassesOverWhatIsNotARegularFileAndSaysSo) {
  TempDir dir;
  const std::string document = Document(10, 3);
  const fs::path top = dir.Write("good.xml.php", document);
  const fs::path inner = dir.Write("sub.xml.php/inner.xml.php", document);
  ASSERT_EQ(mkfifo((dir.path() / "pipe.xml.php").c_str(), 0600), 0);
  fs::create_symlink("loop.xml.php", dir.path() / "loop.xml.php");
  fs::create_symlink("missing.xml.php", dir.path() / "dangling.xml.php");
  fs::create_symlink("/dev/null", dir.path() / "null.xml.php");
  const auto before = Snapshot(dir.path(), {top, inner});

  const CliResult run = RunCli({"encode", dir.path().string()}, {}, {.timeout = 20s});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each named, in the order of the walk's listing.
  const auto told = [&](const char* name, std::string_view reason) {
    return "zorvane-cli: ファイル " + (dir.path() / name).string() + " は飛ばしました。" +
           std::string(reason) + "。\n";
  };
  for (const std::string& line : {told("pipe.xml.php", kNotRegularFile),
                                  told("loop.xml.php", "リンクの先にファイルがありません"),
                                  told("dangling.xml.php", "リンクの先にファイルがありません"),
                                  told("null.xml.php", kNotRegularFile)}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\nin:\n" << run.err;
  }
  EXPECT_EQ(std::ranges::count(run.err, '\n'), 4) << run.err;
  EXPECT_EQ(ReadBytes(top), Encoded(document));
  EXPECT_EQ(ReadBytes(inner), Encoded(document));
  EXPECT_EQ(Snapshot(dir.path(), {top, inner}), before);
}

TEST(SpecialPathTest, NameAsLongAsTheFileSystemAllows) {
  std::string japanese;
  for (int i = 0; i < 82; ++i) japanese += "名";  // 246 bytes, a cut may fall inside one
  const std::string names[] = {std::string(247, 'a') + ".xml.php", japanese + ".xml.php"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    TempDir dir;
    const std::string document = Document(13, 3);
    const fs::path paths[] = {dir.Write(name, document)};
    EXPECT_EQ(Outcome([&] { RewriteFiles(paths, kEncodeNumericRefs); }), "ok");
    EXPECT_EQ(ReadBytes(paths[0]), Encoded(document));
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{name});
  }
}

// --- Many files, large files -------------------------------------------------

TEST(ScaleTest, TenThousandFilesInOneRun) {
  TempDir dir;
  std::vector<fs::path> files;
  for (int folder = 0; folder < 100; ++folder) {
    for (int k = 0; k < 100; ++k) {
      const std::string name = "f" + std::to_string(folder) + "/" + std::to_string(k) + ".xml.php";
      files.push_back(dir.Write(name, Document(folder * 100 + k, 2)));
    }
  }
  // Few descriptors: one left open per file would end the run early, and a
  // batch holds only as many files as the limit leaves room for.
  const CliResult run =
      RunCli({"encode", dir.path().string()}, {}, {.limits = {.open_files = 48}, .timeout = 600s});
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::size_t i = 0; i < files.size(); ++i)
    ASSERT_EQ(ReadBytes(files[i]), Encoded(Document(static_cast<int>(i), 2))) << files[i];
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, files.size());  // no temporary file left behind

  const CliResult check = RunCli({"encode", "--check", dir.path().string()}, {},
                                 {.limits = {.open_files = 48}, .timeout = 600s});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "");
}

// A file rewritten in place goes through buffers of fixed size: it is
// rewritten under an address-space limit far below its size. --check reads
// it whole, and under that limit fails clearly.
TEST(ScaleTest, FileLargerThanTheMemoryLimit) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  TempDir dir;
  const std::string original = Document(11, 400000);  // about 26 MB
  const fs::path file = dir.Write("doc.xml.php", original);
  const rlim_t limit = (16u << 20) + original.size() / 2;  // more than the program needs to start
  const CliResult check =
      RunCli({"encode", "--check", file.string()}, {}, {.limits = {.address_space = limit}});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.err, "zorvane-cli: " + CannotRewriteMessage(file, kOutOfMemory) + "\n");
  const CliResult run = RunCli({"encode", file.string()}, {}, {.limits = {.address_space = limit}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(file), Encoded(original));
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"doc.xml.php"});
}

// Registered as its own test, labelled "long"; runs only with
// ZORVANE_LONG_TESTS=1.
TEST(LongTest, OneGibibyteFile) {
  const char* enabled = std::getenv("ZORVANE_LONG_TESTS");
  if (enabled == nullptr || std::string_view(enabled) != "1")
    GTEST_SKIP() << "set ZORVANE_LONG_TESTS=1 to run";
  TempDir dir;
  // Whole lines repeated: the rewrite of the file is the rewrite of one block
  // repeated, after a single byte-order mark.
  const std::string block = Document(12, 12000);
  const std::string encoded_block = Encoded(block).substr(kBom.size());
  const std::size_t repeats = ((std::size_t{1} << 30) + block.size() - 1) / block.size();
  const fs::path file = dir.path() / "huge.xml.php";
  {
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < repeats; ++i) out.write(block.data(), block.size());
    ASSERT_TRUE(out.good());
  }
  ASSERT_GE(fs::file_size(file), std::uintmax_t{1} << 30);

  const CliResult run = RunCli({"encode", file.string()}, {}, {.timeout = 1800s});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(fs::file_size(file), kBom.size() + repeats * encoded_block.size());
  std::ifstream in(file, std::ios::binary);
  std::string chunk(kBom.size(), '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  ASSERT_EQ(chunk, kBom);
  chunk.resize(encoded_block.size());
  for (std::size_t i = 0; i < repeats; ++i) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    ASSERT_EQ(chunk, encoded_block) << "block " << i;
  }
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"huge.xml.php"});
}

}  // namespace
}  // namespace zorvane
