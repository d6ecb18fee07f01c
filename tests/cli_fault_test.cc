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
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/converter.h"
#include "errors/errors.h"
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

// How long `run` takes, to place a change inside such a run.
std::chrono::microseconds Timed(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// --- Interrupts ----------------------------------------------------------------

// The first `size` bytes of `file` (fewer if it is shorter), read often
// while a run replaces it.
std::string Prefix(const fs::path& file, std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(CliInterruptTest, RewriteStopsAtTheFileInHandAndSaysHowFarItGot) {
  // The signal is sent once the first file is in place, so the run is past
  // its start-up whatever a sanitizer or the load makes of it. Files of
  // several MiB, each more than a batch holds (so each is put in place
  // before the next is read), leave hundreds of milliseconds of work after
  // the first, against the moment a signal takes to arrive: a run that
  // still rewrites every file did not honour the stop, even though it says
  // it was interrupted.
  constexpr int kFiles = 16;
  constexpr std::size_t kMegabytes = 8;
  TempDir dir;
  std::vector<fs::path> files;
  std::vector<std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    // Two digits: the name order is the list order.
    files.push_back(dir.path() / ((i < 10 ? "0" : "") + std::to_string(i) + ".xml.php"));
    originals.push_back(Document(i, kMegabytes));
    dir.Write(files.back().filename(), originals.back());
  }
  const std::string first_encoded = Encoded(originals[0]).substr(0, 256);
  const auto first_in_place = [&] {
    return Prefix(files[0], first_encoded.size()) == first_encoded;
  };

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const CliResult run = RunCli({"encode", dir.path().string()}, {},
                                 {.signal = signal, .signal_when = first_in_place});

    // Ended by the signal, as a shell and a script calling it expect.
    EXPECT_EQ(run.status, 128 + signal);
    std::smatch match;
    const std::regex message("zorvane-cli: 中断しました。選んだ " + std::to_string(kFiles) +
                             " 個のファイルのうち ([0-9]+) "
                             "個を書き換えました。(ファイル (.*) は変更していません。)?\n");
    ASSERT_TRUE(std::regex_match(run.err, match, message)) << run.err;
    const int rewritten = std::stoi(match[1]);
    EXPECT_GE(rewritten, 1);
    EXPECT_LT(rewritten, kFiles) << "every file rewritten: the stop was not honoured";
    if (rewritten < kFiles) {
      EXPECT_EQ(match[3], files[rewritten].string());
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = ReadBytes(files[i]);
      EXPECT_TRUE(bytes == (i < rewritten ? Encoded(originals[i]) : originals[i])) << files[i];
      // Only the files a run rewrote are written again for the next: a
      // write of them all would reach the disk with the next run's flushes.
      if (bytes != originals[i]) dir.Write(files[i].filename(), originals[i]);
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
      // In Japanese, as every stage says it.
      EXPECT_EQ(run.err, "zorvane-cli: ファイル " + file.string() + " は書き換えられません。" +
                             std::string(kOutOfMemory) + "。\n");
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
