// RewriteFiles with several files in flight against one file at a time: the
// same bytes, the same order of progress, and the same end at the first
// error or stop, wherever it falls among the files in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "codec/converter.h"
#include "rewrite/errors.h"
#include "rewrite/rewrite.h"
#include "tests/temp_dir.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::ReadBytes;
using testing::TempDir;

constexpr std::size_t kFiles = 24;

// Documents of many shapes and sizes, a few of several pieces; two folders.
std::vector<std::string> Documents() {
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < kFiles; ++i) {
    std::string doc = i % 5 == 0 ? "\xEF\xBB\xBF" : "";
    const std::string line =
        i % 3 == 0 ? "<a><![CDATA[\xE3\x81\x82 & <b> " + std::to_string(i) + "]]></a>\r\n"
                   : "<a><![CDATA[&#x3042;&amp;" + std::to_string(i) + "]]></a>\n";
    const std::size_t repeat = i == 7 ? 40000 : i == 13 ? 90000 : i % 4 == 1 ? 0 : 1 + 7 * i;
    for (std::size_t n = 0; n < repeat; ++n) doc += line;
    documents.push_back(std::move(doc));
  }
  return documents;
}

std::vector<fs::path> WriteTree(const TempDir& dir, const std::vector<std::string>& documents) {
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string name = (i % 2 == 0 ? "x/" : "y/") + std::to_string(100 + i) + ".xml.php";
    paths.push_back(dir.Write(name, documents[i]));
  }
  return paths;
}

// No name but the documents' in either folder: no temporary file left.
void ExpectOnlyDocuments(const TempDir& dir) {
  for (const char* folder : {"x", "y"}) {
    for (const std::string& name : FolderNames(dir.path() / folder))
      EXPECT_TRUE(name.ends_with(".xml.php") && name[0] != '.') << name;
  }
}

struct Told {
  std::size_t index;
  std::uint64_t done;
  std::uint64_t size;
  friend bool operator==(const Told&, const Told&) = default;
};

// Each file's progress starts with (0, 0) and ends with done == size, and
// files follow one another in list order.
void ExpectInListOrder(const std::vector<Told>& told, std::size_t files) {
  std::size_t expected = 0;
  for (std::size_t n = 0; n < told.size(); ++n) {
    if (told[n].index != expected) {
      ASSERT_EQ(told[n].index, expected + 1) << "at report " << n;
      ASSERT_TRUE(n > 0 && told[n - 1].done == told[n - 1].size) << "file left before its end";
      expected = told[n].index;
    }
    if (n == 0 || told[n - 1].index != told[n].index) {
      EXPECT_EQ(told[n].done, 0u);
      EXPECT_EQ(told[n].size, 0u);
    }
  }
  EXPECT_EQ(expected + 1, files);
}

TEST(FilePipelineTest, AnyNumberOfJobsGivesTheBytesAndProgressOfOneAtATime) {
  const std::vector<std::string> documents = Documents();
  TempDir one_dir;
  const std::vector<fs::path> one = WriteTree(one_dir, documents);
  std::vector<Told> told_one;
  RewriteFiles(one, kEncodeNumericRefs,
               [&](const RewriteStatus& s) {
                 told_one.push_back({s.index, s.done, s.size});
               },
               {}, {.jobs = 1});
  for (std::size_t i = 0; i < kFiles; ++i)
    ASSERT_TRUE(ReadBytes(one[i]) == RewriteDocument(documents[i], kEncodeNumericRefs, "x")) << i;

  for (const std::size_t jobs : {2, 8, 32}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir dir;
    const std::vector<fs::path> paths = WriteTree(dir, documents);
    std::vector<Told> told;
    const RewriteProgress progress = [&](const RewriteStatus& s) {
      told.push_back({s.index, s.done, s.size});
    };
    RewriteFiles(paths, kEncodeNumericRefs, progress, {}, {.jobs = jobs});
    for (std::size_t i = 0; i < kFiles; ++i)
      EXPECT_TRUE(ReadBytes(paths[i]) == ReadBytes(one[i])) << i;
    ExpectInListOrder(told, kFiles);
    EXPECT_TRUE(told == told_one) << "progress differs from one file at a time";
    ExpectOnlyDocuments(dir);
    RewriteFiles(paths, kDecodeNumericRefs, {}, {}, {.jobs = jobs});
    for (std::size_t i = 0; i < kFiles; ++i) {
      EXPECT_TRUE(ReadBytes(paths[i]) ==
                  RewriteDocument(ReadBytes(one[i]), kDecodeNumericRefs, "x"))
          << i;
    }
  }
}

// Appends `text` to `path` as another program would. Windows refuses a
// writer while a file in flight is being read or replaced; such a program
// would try again, and so does this.
void AppendWhenAllowed(const fs::path& path, std::string_view text) {
  for (int attempt = 0;; ++attempt) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (file.is_open() && file << text && file.flush()) return;
    ASSERT_LT(attempt, 1000) << "never allowed to write " << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

enum class Fault { kInvalidUtf8, kChangedAfterRead, kCancel };

#ifdef _WIN32
// Windows holds a file in flight from its read to its replacement with no
// writer allowed, so no change after the read can happen there (the
// Windows race tests show the refusal).
constexpr bool kChangeableInFlight = false;
#else
constexpr bool kChangeableInFlight = true;
#endif

struct FaultCase {
  const char* name;
  Fault fault;
  std::size_t at;  // the file that fails
  std::size_t jobs;
};

// The first file fails while the ones after it are in flight; a file in
// the middle fails while files before it are still in flight; the last
// ones fail long after the first files were put in place.
TEST(FilePipelineTest, FirstErrorOrStopEndsTheCommandWhereverItFalls) {
  const FaultCase cases[] = {
      {"invalid UTF-8 first", Fault::kInvalidUtf8, 0, 8},
      {"invalid UTF-8 among the first in flight", Fault::kInvalidUtf8, 3, 8},
      {"invalid UTF-8 late", Fault::kInvalidUtf8, 19, 8},
      {"invalid UTF-8, the large file", Fault::kInvalidUtf8, 13, 4},
      {"changed after read, first", Fault::kChangedAfterRead, 0, 8},
      {"changed after read, in flight", Fault::kChangedAfterRead, 5, 8},
      {"changed after read, late", Fault::kChangedAfterRead, 22, 3},
      {"cancel first", Fault::kCancel, 0, 8},
      {"cancel in flight", Fault::kCancel, 4, 8},
      {"cancel the large file", Fault::kCancel, 13, 8},
      {"cancel late", Fault::kCancel, 22, 2},
      {"invalid UTF-8, one at a time", Fault::kInvalidUtf8, 3, 1},
      {"cancel, one at a time", Fault::kCancel, 4, 1},
  };
  std::vector<std::string> documents = Documents();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault == Fault::kChangedAfterRead && !kChangeableInFlight) continue;
    std::vector<std::string> originals = documents;
    if (c.fault == Fault::kInvalidUtf8) originals[c.at] += "<a><![CDATA[\x82\xA0]]></a>\n";
    TempDir dir;
    const std::vector<fs::path> paths = WriteTree(dir, originals);
    std::stop_source stop;
    std::vector<Told> told;
    bool changed = false;
    const RewriteProgress progress = [&](const RewriteStatus& s) {
      told.push_back({s.index, s.done, s.size});
      if (s.index != c.at || s.size == 0 || s.done != 0) return;
      if (c.fault == Fault::kCancel) stop.request_stop();
      if (c.fault == Fault::kChangedAfterRead && s.read == s.size && !changed) {
        AppendWhenAllowed(paths[c.at], "<b/>\n");
        originals[c.at] += "<b/>\n";
        changed = true;
      }
    };
    std::string outcome = "done";
    try {
      RewriteFiles(paths, kEncodeNumericRefs, progress, stop.get_token(), {.jobs = c.jobs});
    } catch (const RewriteCancelled& cancelled) {
      outcome = "cancelled after " + std::to_string(cancelled.rewritten());
    } catch (const RewriteError& error) {
      outcome = error.what();
    }
    if (c.fault == Fault::kCancel) {
      EXPECT_EQ(outcome, "cancelled after " + std::to_string(c.at));
    } else {
      EXPECT_NE(outcome.find(paths[c.at].filename().string()), std::string::npos) << outcome;
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
      const bool rewritten = i < c.at;
      EXPECT_TRUE(
          ReadBytes(paths[i]) ==
          (rewritten ? RewriteDocument(originals[i], kEncodeNumericRefs, "x") : originals[i]))
          << i << (rewritten ? " not rewritten" : " not untouched");
    }
    ExpectOnlyDocuments(dir);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().index, c.at);
  }
}

}  // namespace
}  // namespace zorvane
