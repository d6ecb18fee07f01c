// RewriteFiles over many files, gathered in batches: the bytes of each
// document rewritten whole, whatever the buffer's size, progress in list
// order, and the end at the first error or stop wherever it falls in a
// batch.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "codec/converter.h"
#include "document/unencoded_lines.h"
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

constexpr std::size_t kFiles = 24;

// Documents of many shapes and sizes, a few of several pieces (the two
// largest made `smaller` times smaller); two folders.
std::vector<std::string> Documents(std::size_t smaller = 1) {
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < kFiles; ++i) {
    std::string doc = i % 5 == 0 ? "\xEF\xBB\xBF" : "";
    const std::string line =
        i % 3 == 0 ? "<a><![CDATA[\xE3\x81\x82 & <b> " + std::to_string(i) + "]]></a>\r\n"
                   : "<a><![CDATA[&#x3042;&amp;" + std::to_string(i) + "]]></a>\n";
    const std::size_t repeat = i == 7       ? 40000 / smaller
                               : i == 13    ? 90000 / smaller
                               : i % 4 == 1 ? 0
                                            : 1 + 7 * i;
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
  bool saved;
  friend bool operator==(const Told&, const Told&) = default;
};

// Each file's progress starts with (0, 0); files are prepared in list order
// and saved in list order, each after it was prepared, the last report
// telling the last file saved.
void ExpectInListOrder(const std::vector<Told>& told, std::size_t files) {
  std::size_t started = 0;
  std::size_t saved = 0;
  for (std::size_t n = 0; n < told.size(); ++n) {
    const Told& t = told[n];
    if (t.saved) {
      ASSERT_EQ(t.index, saved) << "at report " << n;
      ASSERT_LT(t.index, started) << "saved before it was prepared, at report " << n;
      EXPECT_EQ(t.done, t.size);
      ++saved;
    } else if (t.index == started) {
      EXPECT_EQ(t.done, 0u);
      EXPECT_EQ(t.size, 0u);
      ++started;
    } else {
      ASSERT_LT(t.index, started) << "at report " << n;
    }
  }
  EXPECT_EQ(started, files);
  EXPECT_EQ(saved, files);
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(told.back().saved);
}

TEST(RewriteFilesTest, AnyBufferSizeGivesTheBytesOfTheWholeRewrite) {
  for (const std::size_t piece : {std::size_t{16}, std::size_t{4096}, kStreamPiece}) {
    SCOPED_TRACE("buffer " + std::to_string(piece));
    // A buffer of 16 bytes cuts every line already, and the largest
    // documents still span thousands of its pieces when a hundred times
    // smaller; whole, they cost a read and a write per 16 bytes of
    // megabytes (25 s under Wine) for nothing more.
    const std::vector<std::string> documents = Documents(piece < 4096 ? 100 : 1);
    TempDir dir;
    const std::vector<fs::path> paths = WriteTree(dir, documents);
    std::vector<Told> told;
    const RewriteProgress progress = [&](const RewriteStatus& s) {
      told.push_back({s.index, s.done, s.size, s.notices != nullptr});
    };
    RewriteFiles(paths, kEncodeNumericRefs, progress, {}, {.piece = piece});
    std::vector<std::string> encoded;
    for (std::size_t i = 0; i < kFiles; ++i) {
      encoded.push_back(RewriteDocument(documents[i], kEncodeNumericRefs, "x"));
      EXPECT_TRUE(ReadBytes(paths[i]) == encoded[i]) << i;
    }
    ExpectInListOrder(told, kFiles);
    ExpectOnlyDocuments(dir);
    RewriteFiles(paths, kDecodeNumericRefs, {}, {}, {.piece = piece});
    for (std::size_t i = 0; i < kFiles; ++i) {
      EXPECT_TRUE(ReadBytes(paths[i]) == RewriteDocument(encoded[i], kDecodeNumericRefs, "x")) << i;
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

enum class Fault { kInvalidUtf8, kChangedAfterRead, kChangedAfterFlush, kCancel };

#ifdef _WIN32
// Windows holds a file from its read to its replacement with no writer
// allowed, so no change after the read can happen there (the Windows race
// tests show the refusal).
constexpr bool kChangeableInFlight = false;
#else
constexpr bool kChangeableInFlight = true;
#endif

struct FaultCase {
  const char* name;
  Fault fault;
  std::size_t at;  // the file that fails
};

// The first file fails; a file in the middle of a batch fails while the
// files before it wait to be put in place; the large file, which ends a
// batch of its own; the last ones.
TEST(RewriteFilesTest, FirstErrorOrStopEndsTheCommandWhereverItFalls) {
  const FaultCase cases[] = {
      {"invalid UTF-8 first", Fault::kInvalidUtf8, 0},
      {"invalid UTF-8 in a batch", Fault::kInvalidUtf8, 3},
      {"invalid UTF-8 late", Fault::kInvalidUtf8, 19},
      {"invalid UTF-8, the large file", Fault::kInvalidUtf8, 13},
      {"changed after read, first", Fault::kChangedAfterRead, 0},
      {"changed after read, in a batch", Fault::kChangedAfterRead, 5},
      {"changed after read, late", Fault::kChangedAfterRead, 22},
      {"changed once flushed, in a batch", Fault::kChangedAfterFlush, 5},
      {"cancel first", Fault::kCancel, 0},
      {"cancel in a batch", Fault::kCancel, 4},
      {"cancel the large file", Fault::kCancel, 13},
      {"cancel late", Fault::kCancel, 22},
  };
  std::vector<std::string> documents = Documents();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault != Fault::kInvalidUtf8 && c.fault != Fault::kCancel && !kChangeableInFlight)
      continue;
    std::vector<std::string> originals = documents;
    if (c.fault == Fault::kInvalidUtf8) originals[c.at] += "<a><![CDATA[\x82\xA0]]></a>\n";
    TempDir dir;
    const std::vector<fs::path> paths = WriteTree(dir, originals);
    std::stop_source stop;
    std::vector<Told> told;
    bool changed = false;
    const RewriteProgress progress = [&](const RewriteStatus& s) {
      told.push_back({s.index, s.done, s.size, s.notices != nullptr});
      if (s.index != c.at || s.size == 0) return;
      if (c.fault == Fault::kCancel && s.done == 0) stop.request_stop();
      // Read whole, its replacement written, not yet put in place.
      if (c.fault == Fault::kChangedAfterRead && s.done == s.size && !changed) {
        AppendWhenAllowed(paths[c.at], "<b/>\n");
        originals[c.at] += "<b/>\n";
        changed = true;
      }
    };
    // Flushed with the whole batch, its turn to be put in place not come:
    // the check that it is still the version read is yet to be made.
    if (c.fault == Fault::kChangedAfterFlush) {
      SetSaveStepHook([&](SaveStep step, const fs::path& path) {
        if (step != SaveStep::kFlushed || path != paths[c.at]) return;
        AppendWhenAllowed(path, "<b/>\n");
        originals[c.at] += "<b/>\n";
      });
    }
    std::string outcome = "done";
    try {
      RewriteFiles(paths, kEncodeNumericRefs, progress, stop.get_token());
    } catch (const RewriteCancelled& cancelled) {
      outcome = "cancelled after " + std::to_string(cancelled.rewritten());
    } catch (const RewriteError& error) {
      outcome = error.what();
    }
    SetSaveStepHook({});
    // The files of the batch before the one that failed or was stopped are
    // put in place first.
    if (c.fault == Fault::kCancel) {
      EXPECT_EQ(outcome, "cancelled after " + std::to_string(c.at));
    } else {
      EXPECT_NE(outcome.find(paths[c.at].filename().string()), std::string::npos) << outcome;
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back().index, c.at);
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
      const bool rewritten = i < c.at;
      EXPECT_TRUE(
          ReadBytes(paths[i]) ==
          (rewritten ? RewriteDocument(originals[i], kEncodeNumericRefs, "x") : originals[i]))
          << i << (rewritten ? " not rewritten" : " not untouched");
    }
    ExpectOnlyDocuments(dir);
  }
}

// The save's steps over a run longer than a batch: each batch's files are
// all flushed before the first of them is put in place, then each is checked
// and put in place in list order; no flush comes between two renames.
TEST(RewriteFilesTest, FlushesEveryFileOfABatchBeforeTheFirstIsPutInPlace) {
  TempDir dir;
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < 70; ++i)
    paths.push_back(dir.Write(std::to_string(i) + ".xml.php", "<a><![CDATA[&]]></a>\n"));
  struct Batch {
    std::vector<fs::path> flushed;
    std::vector<fs::path> placed;
  };
  std::vector<Batch> batches;
  SetSaveStepHook([&](SaveStep step, const fs::path& path) {
    if (step == SaveStep::kFlushed) {
      if (batches.empty() || !batches.back().placed.empty()) batches.emplace_back();
      batches.back().flushed.push_back(path);
      return;
    }
    ASSERT_FALSE(batches.empty()) << "put in place before any flush: " << path;
    std::vector<fs::path>& placed = batches.back().placed;
    // kChecked opens a file's turn, kPlaced ends it.
    if (step == SaveStep::kChecked) placed.push_back(path);
    if (step == SaveStep::kPlaced) {
      EXPECT_EQ(placed.back(), path);
    }
  });
  RewriteFiles(paths, kEncodeNumericRefs);
  SetSaveStepHook({});
  std::vector<fs::path> flushed;
  ASSERT_GE(batches.size(), 2u);
  EXPECT_GT(batches[0].flushed.size(), 1u);
  for (const Batch& batch : batches) {
    EXPECT_EQ(batch.placed, batch.flushed);
    flushed.insert(flushed.end(), batch.flushed.begin(), batch.flushed.end());
  }
  EXPECT_EQ(flushed, paths);
}

// The lines encode leaves characters above U+007F on inside a section are
// told with their file once it is saved, counted as the document's lines
// whatever its line ends and the pieces it is streamed in; decode tells none.
TEST(RewriteFilesTest, EncodeTellsTheLinesItLeftNonAsciiInASection) {
  // Past the first 256 KiB that the rewrite hands on at once.
  std::string long_start;
  for (int k = 0; k < 6000; ++k) long_start += "<a><![CDATA[" + std::string(40, 'x') + "]]></a>\n";
  const std::string bracket(UnencodedReasonText(UnencodedReason::kAfterBracket));
  const std::string spans(UnencodedReasonText(UnencodedReason::kSpansLines));
  struct Case {
    const char* name;
    std::string document;
    const Converter* converter;
    std::vector<std::string> lines;  // ":LINE: reason" after the path
  };
  const Case cases[] = {
      {"a plain section", "<a><![CDATA[\xE3\x81\x82]]></a>\n", &kEncodeNumericRefs, {}},
      {"an early ]",
       "<a>\n<a><![CDATA[\xE9\x85\x8D[0]\xE3\x81\xAF]]></a>\n",
       &kEncodeNumericRefs,
       {":2: " + bracket}},
      {"LF", "a\n<![CDATA[x\n\xE3\x81\x82]]>\n", &kEncodeNumericRefs, {":3: " + spans}},
      {"CR LF", "a\r\n<![CDATA[x\r\n\xE3\x81\x82]]>\r\n", &kEncodeNumericRefs, {":3: " + spans}},
      {"CR", "a\r<![CDATA[x\r\xE3\x81\x82]]>\r", &kEncodeNumericRefs, {":3: " + spans}},
      {"past the first output piece",
       long_start + "<![CDATA[x]\xC3\xBC]]>\n",
       &kEncodeNumericRefs,
       {":6001: " + bracket}},
      {"decode",
       "<a><![CDATA[&#x914D;[0]\xE3\x81\xAF\n\xE3\x81\x82]]></a>\n",
       &kDecodeNumericRefs,
       {}},
  };
  for (const std::size_t piece : {std::size_t{4096}, kStreamPiece}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(piece));
      TempDir dir;
      const std::vector<fs::path> paths = {dir.Write("a.xml.php", "<a/>\n"),
                                           dir.Write("b.xml.php", c.document)};
      std::vector<std::vector<std::string>> told(paths.size());
      std::vector<int> saves(paths.size());
      RewriteFiles(paths, *c.converter,
                   [&](const RewriteStatus& s) {
                     EXPECT_EQ(s.unencoded != nullptr, s.notices != nullptr);
                     if (s.unencoded == nullptr) return;
                     ++saves[s.index];
                     told[s.index] = *s.unencoded;
                   },
                   {}, {.piece = piece});
      std::vector<std::string> expected;
      for (const std::string& line : c.lines) expected.push_back(ShownPath(paths[1]) + line);
      EXPECT_EQ(saves, (std::vector<int>{1, 1}));
      EXPECT_EQ(told[0], std::vector<std::string>());
      EXPECT_EQ(told[1], expected);
    }
  }
}

}  // namespace
}  // namespace zorvane
