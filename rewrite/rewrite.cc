#include "rewrite/rewrite.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "document/document_text.h"
#include "document/unencoded_lines.h"
#include "errors/errors.h"
#include "save/file_io.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

// A batch ends at this many files or once its replacements hold this many
// bytes: enough files that their flushes overlap on the disk, few enough
// that a file is not held from other programs for long before it is saved.
constexpr std::size_t kBatchFiles = 64;
constexpr std::uint64_t kBatchBytes = std::uint64_t{8} << 20;

// A file as its original is read through a FileReader.
class FileSource final : public DocumentSource {
 public:
  explicit FileSource(FileReader& reader) : reader_(reader) {}
  std::size_t Read(std::span<char> into) override { return reader_.Read(into); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    return reader_.ReadAt(offset, into);
  }

 private:
  FileReader& reader_;
};

// A file's rewrite, written to its replacement, which holds the original as
// it was read; waiting in its batch to be flushed and put in place.
struct PreparedFile {
  std::size_t index = 0;
  std::uint64_t size = 0;
  std::unique_ptr<FileReplacement> replacement;
  std::vector<std::string> unencoded;  // see RewriteStatus::unencoded
};

// Told the bytes of a file's input rewritten so far and its size; may
// throw to drop its replacement.
using PrepareProgress = std::function<void(std::uint64_t done, std::uint64_t size)>;

// Streams `path` into a replacement, its write-back started, adding the
// bytes written to `written`; `unencoded`, when given, watches them.
std::unique_ptr<FileReplacement> PrepareFile(const fs::path& path, const Converter& converter,
                                             const RewriteOptions& options,
                                             const PrepareProgress& progress,
                                             std::uint64_t& written, UnencodedLines* unencoded) {
  try {
    // Held from the first read to the rename: see FileReplacement::Commit.
    FileReader input(path, Hold::kUntilReplaced);
    const std::uint64_t size = input.size();
    progress(0, size);
    auto replacement = std::make_unique<FileReplacement>(path, input);
    FileSource source(input);
    RewriteStream(
        source, converter, ShownPath(path),
        [&](std::string_view piece) {
          if (unencoded != nullptr) unencoded->Feed(piece);
          replacement->Write(piece);
          written += piece.size();
        },
        {.piece = options.piece, .progress = [&](std::uint64_t done) { progress(done, size); }});
    input.Finish();
    if (unencoded != nullptr) unencoded->Finish();
    replacement->StartFlush();
    return replacement;
  } catch (const std::bad_alloc&) {
    // Said for the file rather than as a bare bad_alloc; the replacement is
    // dropped, so the file is untouched.
    throw CannotRewriteError(path, kOutOfMemory);
  }
}

// The folders that renames happened in, flushed to disk once each: by
// Flush at the end of a run, whose failure is the run's; when this is
// destroyed, on an error, with that error the one told.
class FolderFlushes {
 public:
  FolderFlushes() = default;
  ~FolderFlushes() {
    for (const fs::path& folder : folders_) {
      try {
        FlushFolder(folder);
      } catch (const RewriteError&) {
      }
    }
  }
  void Flush() {
    while (!folders_.empty()) FlushFolder(folders_.extract(folders_.begin()).value());
  }
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;
  void Add(fs::path folder) { folders_.insert(std::move(folder)); }

 private:
  std::set<fs::path> folders_;
};

class FileRewrites {
 public:
  FileRewrites(std::span<const fs::path> paths, const Converter& converter,
               const RewriteProgress& progress, std::stop_token stop, const RewriteOptions& options)
      : paths_(paths),
        converter_(converter),
        progress_(progress),
        stop_(std::move(stop)),
        options_(options) {}

  void Run() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      RewriteStatus status{i, paths_.size(), &paths_[i], 0, 0};
      PreparedFile prepared{.index = i, .size = 0, .replacement = nullptr, .unencoded = {}};
      try {
        Tell(status);
        // Encoding is meant to leave sections pure ASCII: where it cannot,
        // the user is told which lines, in the same pass.
        std::optional<UnencodedLines> unencoded;
        if (converter_.utf8 == kEncodeNumericRefs.utf8) unencoded.emplace();
        prepared.replacement = PrepareFile(
            paths_[i], converter_, options_,
            [&](std::uint64_t done, std::uint64_t size) {
              status.size = size;
              status.done = status.read = done;
              Tell(status);
            },
            batch_bytes_, unencoded ? &*unencoded : nullptr);
        prepared.size = status.size;
        if (unencoded) prepared.unencoded = unencoded->Notices(ShownPath(paths_[i]));
      } catch (const RewriteCancelled&) {
        CommitBatch();  // prepared whole: put in place, as before the stop
        throw;
      } catch (const RewriteError&) {
        // The files before it are put in place first; the last word is
        // about the file that failed.
        CommitBatch();
        status.done = status.read = 0;
        Tell(status, false);
        throw;
      }
      batch_.push_back(std::move(prepared));
      if (batch_.size() >= batch_files_ || batch_bytes_ >= kBatchBytes) CommitBatch();
    }
    CommitBatch();
    folders_.Flush();
  }

 private:
  // Tells the progress, then honours a stop (`may_stop`): the file in hand
  // is dropped, and the files prepared before it are put in place.
  void Tell(const RewriteStatus& status, bool may_stop = true) {
    if (progress_) progress_(status);
    if (may_stop && stop_.stop_requested()) throw RewriteCancelled(status.index);
  }

  // Flushes every file of the batch, then puts them in place in list order:
  // the disk waits once for the whole batch rather than once per file, and
  // each rename still comes after its own file's flush. A flush that fails
  // ends the run at its file, once the files before it, flushed, are put in
  // place; it and the files after it are untouched.
  void CommitBatch() {
    std::size_t flushed = 0;
    std::optional<RewriteError> failed;
    for (; flushed < batch_.size(); ++flushed) {
      try {
        batch_[flushed].replacement->Flush();
      } catch (const RewriteError& error) {
        failed = error;
        break;
      } catch (const std::bad_alloc&) {
        failed = CannotRewriteError(paths_[batch_[flushed].index], kOutOfMemory);
        break;
      }
    }
    while (!batch_.empty()) {
      PreparedFile& file = batch_.front();
      const fs::path& path = paths_[file.index];
      RewriteStatus status{file.index, paths_.size(), &path, file.size, file.size, file.size};
      Tell(status, false);
      if (flushed-- == 0) throw WithLeftovers(*failed);
      std::vector<std::string> notices;
      try {
        fs::path folder;
        file.replacement->Commit(&folder);
        notices = file.replacement->Notices();
        folders_.Add(std::move(folder));
      } catch (const RewriteError& error) {
        throw WithLeftovers(error);
      } catch (const std::bad_alloc&) {
        throw WithLeftovers(CannotRewriteError(path, kOutOfMemory));
      }
      const std::vector<std::string> unencoded = std::move(file.unencoded);
      batch_.pop_front();
      status.notices = &notices;
      status.unencoded = &unencoded;
      Tell(status, false);
    }
    batch_bytes_ = 0;
  }

  // `error`, which ends the run, saying which of the later files' temporary
  // files could not be removed as they are dropped.
  RewriteError WithLeftovers(const RewriteError& error) {
    std::string message = error.what();
    for (std::size_t k = 1; k < batch_.size(); ++k) {
      const std::string left = batch_[k].replacement->Abandon();
      if (!left.empty()) message += "。一時ファイル " + left + " は削除できませんでした";
    }
    return {error.kind(), message, error.path(), error.reason()};
  }

  const std::span<const fs::path> paths_;
  const Converter& converter_;
  const RewriteProgress& progress_;
  const std::stop_token stop_;
  const RewriteOptions& options_;
  FolderFlushes folders_;  // before the batch: flushed after its files are dropped
  const std::size_t batch_files_ = std::min(kBatchFiles, FilesHeldAtOnce());
  std::deque<PreparedFile> batch_;
  std::uint64_t batch_bytes_ = 0;
};

}  // namespace

void RewriteFiles(std::span<const fs::path> paths, const Converter& converter,
                  const RewriteProgress& progress, std::stop_token stop,
                  const RewriteOptions& options) {
  FileRewrites(paths, converter, progress, std::move(stop), options).Run();
}

}  // namespace zorvane
