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
#include <vector>

#include "codec/converter.h"
#include "document/document_rewrite.h"

namespace zorvane {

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
  /// On the same call, for encode: the lines of the file that keep
  /// characters above U+007F inside an XML CDATA section, each as
  /// "PATH:LINE: reason" (see UnencodedLines), to be told to the user.
  const std::vector<std::string>* unencoded = nullptr;
};

/// Called before each file (all 0), as it is read and rewritten (size
/// known, read and done growing together, after every piece of input), and,
/// once the files of a batch are prepared, for each of them in turn just
/// before it is put in place (done == size, no notices) and once it is
/// (done == size, with its notices and unencoded lines). So the last call before an error names
/// the file that failed. The stop is looked at after every call while a
/// file is prepared, so a stop requested at any moment is honoured before
/// the next piece.
/// Always on the calling thread.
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
  /// The input buffer of each file's rewrite (see StreamOptions::piece).
  std::size_t piece = kStreamPiece;
};

/// Rewrites the files in place, one after the other, each streamed from
/// the original into its replacement through a buffer of fixed size (see
/// RewriteStream), even when it holds no section. Their flushes to disk are
/// gathered: the replacements of a batch of files are prepared one after
/// the other, each one's write-back started as it is written; then every
/// one of them is flushed, and then they are put in place in list order.
/// A file whose flush fails is the batch's failing file. The
/// first RewriteError ends the command and propagates: the files before it
/// are put in place, it and the files after it are untouched, with no
/// temporary file left. The folders of the rewritten files are flushed to
/// disk, once each, before RewriteFiles returns or throws. `stop` is looked
/// at before each file and between pieces; when it is requested, the files
/// already prepared are put in place, the file in hand is dropped, and
/// RewriteCancelled is thrown.
void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress = {}, std::stop_token stop = {},
                  const RewriteOptions& options = {});

}  // namespace zorvane
