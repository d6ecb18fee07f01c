// The rewrite command: convert every CDATA content of each file in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "codec/converter.h"
#include "codec/utf8.h"

namespace zorvane {

/// Rewrites a document held in memory: the byte-order mark, then its text
/// with every section's content converted at its own place (found once, in
/// the text as it stands) and its line ends made CR LF, the last line ended;
/// line ends that the converter makes become line ends. Throws RewriteError (kOpen) naming `name`
/// when `bytes` is not valid UTF-8.
std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name);

/// Receives a rewritten document's bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;

/// The most threads that the rewrite of one document uses.
inline constexpr std::size_t kMaxDocumentThreads = 8;

/// The threads that the rewrite of one large document uses when told 0:
/// those that pay on this machine's processors.
std::size_t DefaultDocumentThreads();

/// RewriteDocument handing its bytes to `sink` in pieces as they are made,
/// instead of returning them, so a large document never has to be held
/// twice. The bytes are checked whole first: a document that is not valid
/// UTF-8 throws before any piece reaches the sink. Exceptions from the sink
/// propagate.
///
/// `threads` (at most kMaxDocumentThreads; 0 for DefaultDocumentThreads())
/// is how a large document is rewritten: 1, on the calling thread alone;
/// 2, with the sink called on a thread of its own beside the conversion;
/// from 3, its blocks of lines converted on threads - 1 threads at once
/// while the calling thread hands them to the sink. The bytes are the same.
void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink, std::size_t threads = 0);

/// RewriteDocumentTo of bytes whose UTF-8 was checked as they were read.
void RewriteDocumentTo(const CheckedBytes& input, const Converter& converter, std::string_view name,
                       const ByteSink& sink, std::size_t threads = 0);

/// Where a command stands, as its progress callback is told.
struct RewriteStatus {
  std::size_t index = 0;                        ///< the file being rewritten, from 0
  std::size_t count = 0;                        ///< the number of files in the command
  const std::filesystem::path* path = nullptr;  ///< the file being rewritten
  std::uint64_t done = 0;                       ///< bytes of the file's input rewritten so far
  std::uint64_t size = 0;  ///< the file's size in bytes; 0 until it has been opened
  std::uint64_t read = 0;  ///< bytes of the file read so far
  /// On the call once the file is saved: what the save could not keep of the
  /// file's metadata (see FileReplacement::Notices), to be told to the user.
  const std::vector<std::string>* notices = nullptr;
};

/// Called before each file (all 0), as its bytes are read (size known, read
/// growing, done 0: once it is open and after each kReadPiece), once they are
/// all read (read == size), then as its rewrite proceeds, after every piece
/// of about 256 KiB of input and once when the file is saved (done == size).
/// The stop is looked at after every call, so a stop requested at any moment
/// is honoured before the next piece. Always on the calling thread; with
/// files in flight, a file's reports may come late, in a burst, once the
/// files before it are in place.
using RewriteProgress = std::function<void(const RewriteStatus&)>;

/// Thrown by RewriteFiles when its stop was requested. The file being
/// rewritten then is left untouched, with no temporary file; the files
/// before it stay rewritten.
class RewriteCancelled : public std::exception {
 public:
  explicit RewriteCancelled(std::size_t rewritten) : rewritten_(rewritten) {}
  const char* what() const noexcept override { return "cancelled"; }
  /// How many files, from the first, were rewritten before the stop.
  std::size_t rewritten() const { return rewritten_; }

 private:
  std::size_t rewritten_;
};

/// How RewriteFiles goes about its work.
struct RewriteOptions {
  /// Files prepared at once (read, rewritten into the replacement, flushed
  /// to disk) on threads of their own; 1 for one after the other on the
  /// calling thread; 0 for kDefaultJobs. A file rewritten alone (the only
  /// one, or with jobs 1) uses as many threads as RewriteDocumentTo with
  /// `threads` = jobs (up to kMaxDocumentThreads); files in flight, two
  /// each (written beside their conversion).
  std::size_t jobs = 0;
};

/// Files in flight by default: enough that the disk always has a flush to
/// work on (flushes of different files overlap in its queue).
inline constexpr std::size_t kDefaultJobs = 8;
/// The most files in flight that RewriteFiles accepts.
inline constexpr std::size_t kMaxJobs = 32;

/// Rewrites the files, each read, rewritten and saved in place (streamed
/// into the replacement), even when it holds no section. Several files may
/// be prepared at once, but they are put in place strictly in list order,
/// and progress is told in list order on the calling thread. Files in
/// flight hold at most about 64 MiB of input between them, or one file
/// alone. The first RewriteError ends the command and propagates: files
/// before it stay rewritten, it and the files after it are untouched, and
/// files prepared after it are dropped. The folders of the rewritten files
/// are flushed to disk, once each, before RewriteFiles returns or throws.
/// `stop` is looked at before each file and between pieces; when it is
/// requested, RewriteCancelled is thrown.
void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress = {}, std::stop_token stop = {},
                  const RewriteOptions& options = {});

}  // namespace zorvane
