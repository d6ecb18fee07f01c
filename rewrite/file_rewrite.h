// One file's rewrite in two steps, prepared and then put in place, so that
// several files can be prepared at once and still be put in place in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/converter.h"
#include "rewrite/file_io.h"

namespace zorvane {

/// A file's rewrite, flushed to disk in its replacement, which holds the
/// original as it was read. Dropping it leaves the file untouched.
struct PreparedFile {
  std::unique_ptr<FileReplacement> replacement;
};

/// Told the bytes of input rewritten so far, the file's size and the bytes
/// read so far: while the file is read (done 0, read growing), once it is all
/// read (read == size), then after each piece. May throw to stop the rewrite;
/// the replacement is then dropped.
using PrepareProgress =
    std::function<void(std::uint64_t done, std::uint64_t size, std::uint64_t read)>;

/// Reads `path`, checks that it is valid UTF-8, writes its rewrite into a
/// replacement and flushes that to disk, on as many threads as
/// RewriteDocumentTo with `threads`. The input is released before
/// returning. Throws RewriteError; a file too large for memory is a kOpen.
PreparedFile PrepareFile(const std::filesystem::path& path, const Converter& converter,
                         const PrepareProgress& progress, std::size_t threads);

/// The folders that renames happened in, flushed to disk once each when
/// this is destroyed (on success and on error alike).
class FolderFlushes {
 public:
  FolderFlushes() = default;
  ~FolderFlushes();
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;
  void Add(std::filesystem::path folder) { folders_.insert(std::move(folder)); }

 private:
  std::set<std::filesystem::path> folders_;
};

/// Puts a prepared file in place if it is still the version read
/// (FileReplacement::Commit), leaving its folder's flush to `folders`.
/// Returns what the save could not keep of the file's metadata
/// (FileReplacement::Notices). Throws RewriteError.
std::vector<std::string> CommitFile(PreparedFile& file, const std::filesystem::path& path,
                                    FolderFlushes& folders);

}  // namespace zorvane
