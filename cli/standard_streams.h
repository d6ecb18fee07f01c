// The standard streams of zorvane-cli: the document of the PATH "-", the list
// of --check, and messages. standard_streams_posix.cc and
// standard_streams_windows.cc hold the system calls.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "codec/utf8.h"
#include "document/document_rewrite.h"
#include "save/file_io.h"

namespace zorvane {

/// How the standard streams are named in messages.
inline constexpr std::string_view kStandardInputName = "<標準入力>";
inline constexpr std::string_view kStandardOutputName = "<標準出力>";

/// All of standard input, read as `cat` reads it: from where the stream
/// stands until a read gives nothing, into memory that is not zero-filled
/// first. Reading never maps the input, so another program cutting a file
/// short meanwhile only shortens what is read; the stream's position moves
/// past what was read; one end-of-input on a terminal ends it. The memory is
/// taken as for a file read (ByteBuffer), with few page faults.
class StandardInputBytes {
 public:
  /// Throws RewriteError (kOpen) naming kStandardInputName when reading
  /// fails (a folder gives the system's "Is a directory") or the input does
  /// not fit in memory.
  StandardInputBytes();
  std::string_view view() const { return {data_.data(), size_}; }
  /// The bytes, their UTF-8 checked piece by piece as they were read.
  CheckedBytes checked() const { return {view(), first_invalid_}; }

 private:
  ByteBuffer data_;
  std::size_t size_ = 0;
  std::optional<std::size_t> first_invalid_;
};

/// Standard input as a document source when it is a regular file (a
/// shell's "< file"), read from where it stands, in pieces, without being
/// held: so that it can be read twice, checked whole first and then
/// rewritten. Null for anything else (a pipe, a terminal, a console), which
/// StandardInputBytes reads.
std::unique_ptr<DocumentSource> StandardInputFile();

/// Reads what standard input has next, at most `size` bytes, into `data`,
/// waiting for at least one: for a conversation over pipes (git-filter),
/// where all of the input is never there at once. Returns 0 at the end of
/// the input (the writer closed its end). Throws RewriteError (kOpen) naming
/// kStandardInputName when reading fails.
std::size_t ReadStandardInput(char* data, std::size_t size);

/// Writes `bytes` to standard output at once. On a Windows console the UTF-8
/// text is shown as the characters it holds. Throws RewriteError (kWrite)
/// with path kStandardOutputName and the system's reason when writing fails.
void WriteStandardOutput(std::string_view bytes);

/// Writes `text` (UTF-8) to standard error, as WriteStandardOutput does.
/// Returns false when that fails: there is nowhere left to tell of it.
bool WriteStandardError(std::string_view text);

}  // namespace zorvane
