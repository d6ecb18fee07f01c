// A document's rewrite: every CDATA content converted, line ends made CR LF,
// from bytes in memory or streamed through a buffer of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/converter.h"
#include "codec/utf8.h"

namespace zorvane {

/// Rewrites a document held in memory: the byte-order mark, then its text
/// with every section's content converted at its own place (found once, in
/// the text as it stands) and its line ends made CR LF, the last line ended;
/// line ends that the converter makes become line ends. Throws RewriteError
/// (kOpen) naming `name` when `bytes` is not valid UTF-8.
std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name);

/// Receives a rewritten document's bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;

/// RewriteDocument handing its bytes to `sink` in pieces as they are made.
/// The bytes are checked whole first: a document that is not valid UTF-8
/// throws before any piece reaches the sink. Exceptions from the sink
/// propagate.
void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink);

/// RewriteDocumentTo of bytes whose UTF-8 was checked as they were read.
void RewriteDocumentTo(const CheckedBytes& input, const Converter& converter, std::string_view name,
                       const ByteSink& sink);

/// Where a streamed rewrite reads a document from.
class DocumentSource {
 public:
  virtual ~DocumentSource() = default;
  /// Fills `into` with the next bytes; fewer only at the end, 0 there.
  virtual std::size_t Read(std::span<char> into) = 0;
  /// Fills `into` with the bytes from `offset` (from the document's first
  /// byte) on, without moving on; fewer only at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<char> into) = 0;
};

/// A source read at offsets alone: Read goes on from where the last Read
/// ended, and never moves a look ahead.
class PositionalSource : public DocumentSource {
 public:
  std::size_t Read(std::span<char> into) final {
    const std::size_t got = ReadAt(read_, into);
    read_ += got;
    return got;
  }

 protected:
  /// How many bytes Read has given.
  std::uint64_t read() const { return read_; }

 private:
  std::uint64_t read_ = 0;
};

/// A document in memory as a source. The bytes must outlive it.
class BytesSource final : public PositionalSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override;

 private:
  std::string_view bytes_;
};

/// The bytes of input a streamed rewrite reads at once, by default: large
/// enough that reading costs few system calls, small enough to stay in the
/// cache while they are converted and written.
inline constexpr std::size_t kStreamPiece = std::size_t{256} << 10;

/// How RewriteStream goes about its work.
struct StreamOptions {
  /// The input buffer's size, at least 16 bytes; small ones are for tests
  /// that cut documents everywhere.
  std::size_t piece = kStreamPiece;
  /// The input is known to be valid UTF-8, so it is not checked again.
  bool checked = false;
  /// Told, after every piece of input, how many bytes of it (the
  /// byte-order mark included) have been rewritten and handed on. May throw
  /// to stop the rewrite.
  std::function<void(std::uint64_t consumed)> progress;
};

/// The offset of the first byte of `source`'s document that is not valid
/// UTF-8 (as FindInvalidUtf8 gives it for the whole), or nullopt; read
/// with ReadAt from the start through a buffer of `piece` bytes, so that
/// the rewrite can read it again.
std::optional<std::uint64_t> FindInvalidUtf8(DocumentSource& source,
                                             std::size_t piece = kStreamPiece);

/// Throws the error the rewrite of `source`'s document, named `name`, would
/// end with when it is not valid UTF-8 (FindInvalidUtf8), before anything is
/// converted: a caller that must write nothing for invalid input checks
/// first, then streams with `checked`.
void CheckUtf8(DocumentSource& source, std::string_view name);

/// Rewrites the document that `source` gives, as RewriteDocument does, to
/// `sink`, reading it once from start to end through one buffer of
/// `options.piece` bytes: memory does not grow with the document nor with
/// its lines. A line too long for the buffer is looked ahead at (ReadAt) to
/// find where a content that starts on it ends; a content longer than the
/// buffer is converted in slices, where its converter can cut it
/// (Converter::cut_before), or through the converter's carry
/// (Converter::carry) from where it cannot; only a content that its converter
/// can neither cut nor carry makes the buffer grow. Invalid UTF-8 throws
/// RewriteError (kOpen) naming `name` and its offset when it is reached,
/// after the pieces before it have gone to the sink: a caller that must
/// write nothing for invalid input checks the whole first.
void RewriteStream(DocumentSource& source, const Converter& converter, std::string_view name,
                   const ByteSink& sink, const StreamOptions& options = {});

}  // namespace zorvane
