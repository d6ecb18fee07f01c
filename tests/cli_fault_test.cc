// Faults around zorvane-cli as a process: interrupts while it works, its
// input changed under it by another program, memory running out. The built
// program runs in a child process, so that exit statuses and signals show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/converter.h"
#include "rewrite/rewrite.h"
#include "tests/cli_runner.h"
#include "tests/sanitizer.h"
#include "tests/temp_dir.h"

namespace zorvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Encoded(std::string_view document) {
  return RewriteDocument(document, kEncodeNumericRefs, "test");
}

// About `megabytes` MB of LF-ended lines with Japanese sections.
std::string Document(int seed, std::size_t megabytes) {
  std::string text;
  for (int i = 0; text.size() < (megabytes << 20); ++i) {
    text += "<s id=\"" + std::to_string(seed) + "-" + std::to_string(i) +
            "\"><![CDATA[日本語のテキスト & <b>ü</b> 😀]]></s>\n";
  }
  return text;
}

// How long `run` takes, to place a signal or a change inside such a run.
std::chrono::microseconds Timed(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// --- Interrupts ----------------------------------------------------------------

TEST(CliInterruptTest, RewriteStopsAtTheFileInHandAndSaysHowFarItGot) {
  TempDir dir;
  constexpr int kFiles = 8;
  std::vector<fs::path> files;
  std::vector<std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    originals.push_back(Document(i, 2));
    files.push_back(dir.Write(std::to_string(i) + ".xml.php", originals.back()));
  }
  // The signal falls a third into the rewrite, after the start-up (which a
  // sanitizer makes long), so that the handlers are in place.
  const auto startup = Timed([&] { ASSERT_EQ(RunCli({"--version"}).status, 0); });
  const auto length = Timed([&] { ASSERT_EQ(RunCli({"encode", dir.path().string()}).status, 0); });
  const auto signal_after = startup + (length - std::min(length, startup)) / 3;

  for (const char* jobs : {"1", "8"})
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", -j " + jobs);
      // A loaded machine can place the signal outside the run: before the
      // handlers are in place (nothing touched) or after the last file
      // (everything rewritten, perhaps exit 0). Such a run says nothing;
      // it is tried again with the signal later or earlier.
      CliResult run;
      auto after = signal_after;
      for (int attempt = 0; attempt < 6; ++attempt) {
        for (int i = 0; i < kFiles; ++i) dir.Write(files[i].filename(), originals[i]);
        run = RunCli({"encode", "-j", jobs, dir.path().string()}, {},
                     {.signal = signal, .signal_after = after});
        if (!run.err.empty() || (run.status != 0 && run.status != 128 + signal)) break;
        bool none = true, all = true;
        for (int i = 0; i < kFiles; ++i) {
          const std::string bytes = ReadBytes(files[i]);
          none = none && bytes == originals[i];
          all = all && bytes == Encoded(originals[i]);
        }
        ASSERT_TRUE(all || (none && run.status != 0)) << "ended mid-run without a word";
        after = none ? after * 2 : after / 2;
      }

      // Ended by the signal, as a shell and a script calling it expect.
      EXPECT_EQ(run.status, 128 + signal);
      std::smatch match;
      const std::regex message(
          "zorvane-cli: 中断しました。選んだ 8 個のファイルのうち ([0-9]+) "
          "個を書き換えました。(ファイル (.*) は変更していません。)?\n");
      ASSERT_TRUE(std::regex_match(run.err, match, message)) << run.err;
      const int rewritten = std::stoi(match[1]);
      ASSERT_LE(rewritten, kFiles);
      if (rewritten < kFiles) {
        EXPECT_EQ(match[3], files[rewritten].string());
      }
      for (int i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(ReadBytes(files[i]) == (i < rewritten ? Encoded(originals[i]) : originals[i]))
            << files[i];
      }
      std::set<std::string> names;
      for (const fs::path& file : files) names.insert(file.filename().string());
      EXPECT_EQ(FolderNames(dir.path()), names);  // no temporary file left
    }
}

TEST(CliInterruptTest, CheckAndStandardInputEndAtOnce) {
  TempDir dir;
  const std::string document = Document(20, 48);
  const fs::path file = dir.Write("large.xml.php", document);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    CliOptions options;
  };
  const Case cases[] = {
      {"--check", {"encode", "--check", file.string()}, {}},
      {"standard input",
       {"-c", R"(exec "$0" encode - < "$1")", CliProgram().string(), file.string()},
       {.program = "/bin/sh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions options = c.options;
    options.signal = SIGINT;
    options.signal_after = 50ms;

    const CliResult run = RunCli(c.args, {}, options);

    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(file), document);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"large.xml.php"});
  }
}

// --- Standard input changed by another program -----------------------------

TEST(CliInputChangeTest, FileOnStandardInputCutShortDuringTheRunIsNoCrash) {
  TempDir dir;
  const std::string document = Document(21, 48);
  const fs::path file = dir.Write("large.xml.php", document);
  const std::vector<std::string> args = {"-c", R"(exec "$0" encode - < "$1" > /dev/null)",
                                         CliProgram().string(), file.string()};
  const CliOptions options = {.program = "/bin/sh"};
  const auto length = Timed([&] { ASSERT_EQ(RunCli(args, {}, options).status, 0); });

  // Cut at moments spread over a run: while it reads, converts and writes.
  for (int round = 1; round <= 6; ++round) {
    const auto delay = length * round / 8;
    SCOPED_TRACE("cut after " + std::to_string(delay.count()) + " us");
    dir.Write(file.filename(), document);
    std::thread cutter([&] {
      std::this_thread::sleep_for(delay);
      fs::resize_file(file, 1000);
    });
    const CliResult run = RunCli(args, {}, options);
    cutter.join();

    // Whatever was read is rewritten, or refused when the cut split a
    // character; never a signal (SIGBUS).
    EXPECT_THAT(run.status, ::testing::AnyOf(0, 2)) << run.err;
  }
}

// --- Memory --------------------------------------------------------------------

TEST(CliMemoryTest, CheckOutOfMemoryNamesTheFile) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  TempDir dir;
  const std::string document = Document(22, 6);
  const fs::path file = dir.Write("doc.xml.php", document);
  const rlim_t base = 16u << 20;  // more than the program needs to start
  // From a limit that cannot hold the bytes read to one with room for the
  // whole check (the decoded document and pieces beside the bytes); between
  // them each stage runs out in turn.
  int failed = 0;
  for (const double factor : {0.2, 0.5, 0.9, 1.5, 2.5, 5.0, 24.0}) {
    const auto limit = base + static_cast<rlim_t>(factor * static_cast<double>(document.size()));
    SCOPED_TRACE("address space limit " + std::to_string(limit));

    const CliResult run =
        RunCli({"encode", "--check", file.string()}, {}, {.limits = {.address_space = limit}});

    if (run.status == 2) {
      ++failed;
      EXPECT_EQ(run.err, "zorvane-cli: ファイル " + file.string() +
                             " は開けません。 Cannot allocate memory \n");
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(run.out.starts_with(file.string() + ":")) << run.out;
    }
  }
  EXPECT_GE(failed, 2);
  EXPECT_EQ(ReadBytes(file), document);
}

// Under an address-space limit of 32 MiB a command over many files, given
// the -j of scripts written for earlier versions, does its work: each file
// goes through buffers of fixed size.
TEST(CliMemoryTest, SmallAddressSpaceRewritesEveryFile) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  TempDir dir;
  std::vector<std::string> documents;
  for (int i = 0; i < 12; ++i) {
    documents.push_back("<s><![CDATA[日本語 " + std::to_string(i) + " & ü]]></s>\n");
    dir.Write("many/" + std::to_string(i) + ".xml.php", documents.back());
  }
  const CliResult run = RunCli({"encode", "-j", "8", (dir.path() / "many").string()}, {},
                               {.limits = {.address_space = 32u << 20}});
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ReadBytes(dir.path() / "many" / (std::to_string(i) + ".xml.php")),
              Encoded(documents[i]));
  }
}

}  // namespace
}  // namespace zorvane::testing
