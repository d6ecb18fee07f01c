#include "document/document_rewrite.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

#include "codec/utf8.h"
#include "document/document_text.h"
#include "document/section_search.h"
#include "errors/errors.h"

namespace zorvane {
namespace {

// Output is handed to a sink once it has grown past this: large enough that
// writing it costs few system calls, small enough to stay in cache.
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;

constexpr std::string_view kOpening = "CDATA[";

// A buffer that is not zero-filled: a page is touched only when bytes are
// read into it, so that a small document costs little more than its size.
class UnfilledBuffer {
 public:
  explicit UnfilledBuffer(std::size_t size)
      : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
  char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<char> span() const { return {data_.get(), size_}; }
  /// A buffer of `size` bytes that begins with this one's first `kept`.
  UnfilledBuffer Grown(std::size_t size, std::size_t kept) const {
    UnfilledBuffer grown(size);
    if (kept > 0) std::memcpy(grown.data(), data(), kept);
    return grown;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// Output bytes written in place: space is had at the most a step can
// write, never zero-filled, and only what the step wrote is kept.
class OutputBytes {
 public:
  std::string_view view() const { return {data_.data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char back() const { return data_.data()[size_ - 1]; }
  void clear() { size_ = 0; }

  /// Space for at least `total` bytes in all.
  void Reserve(std::size_t total) {
    if (total <= data_.size()) return;
    data_ = data_.Grown(std::max(total, 2 * data_.size()), size_);
  }
  /// Where the next bytes go, with room for `most` of them.
  char* Room(std::size_t most) {
    Reserve(size_ + most);
    return data_.data() + size_;
  }
  /// Keeps the bytes written at Room up to `end`.
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.data()); }
  void Append(std::string_view bytes) {
    char* const at = Room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    Commit(at + bytes.size());
  }

 private:
  UnfilledBuffer data_{0};
  std::size_t size_ = 0;
};

// Writes the rewrite of text given in stretches to `out`, with its line ends
// made CR LF and its last line ended, handing `out` to the sink and emptying
// it whenever it has grown past kOutputPiece. Contents are converted straight
// into `out`.
//
// The sections are found in the text as it stands, before its line ends are
// made CR LF: every kind of line end is a terminator to the search and no
// content holds one, so the sections are the same, and the text is read once.
// Line ends are made CR LF over the output as one stream: a CR that ends one
// stretch waits for the next, so no cut, wherever it falls, parts a CR from
// its LF or turns them into two line ends.
class Rewriter {
 public:
  Rewriter(const Converter& converter, OutputBytes& out, const ByteSink& sink)
      : converter_(converter), out_(out), sink_(sink) {}

  /// Rewrites a stretch of text in which every section that starts also
  /// ends: one that ends at a line end, or the whole text.
  void Feed(std::string_view text) {
    SectionScanner scanner(text);
    std::size_t at = 0;
    while (const auto section = scanner.Next()) {
      CopyOutside(text.substr(at, section->begin - at));
      Convert(text.substr(section->begin, section->end - section->begin));
      at = section->end;
    }
    CopyOutside(text.substr(at));
  }

  /// Text outside the contents, copied with its line ends made CR LF, in
  /// pieces.
  void CopyOutside(std::string_view text) {
    while (!text.empty()) {
      const std::size_t take = std::min(text.size(), kOutputPiece);
      AppendNormalized(text.substr(0, take));
      text.remove_prefix(take);
      MaybeFlush();
    }
  }

  /// Part of a content, where its converter allows it to be cut.
  void ConvertPiece(std::string_view piece) {
    if (piece.empty()) return;
    fed_ = true;
    char* const start = out_.Room(converter_.max_growth * piece.size());
    bool line_end = false;
    const char* const end = converter_.utf8(piece, start, line_end);
    if (line_end || pending_cr_) {
      // Line ends that the converter makes become line ends of the list.
      scratch_.assign(start, static_cast<std::size_t>(end - start));
      AppendNormalized(scratch_);
    } else {
      out_.Commit(end);
    }
    MaybeFlush();
  }

  /// Part of a content given to `carry`, which holds back what it leaves
  /// undecided; `last` when the content ends with it. Returns the bytes
  /// taken: all but a character that the piece's end cuts.
  std::size_t ConvertCarried(ContentCarry& carry, std::string_view piece, bool last) {
    std::size_t taken = 0;
    while (true) {
      scratch_.clear();
      const std::size_t took = carry.Feed(piece.substr(taken), last, scratch_);
      taken += took;
      if (took == 0 && scratch_.empty()) return taken;
      fed_ = true;
      // Line ends that the carry makes become line ends of the list.
      if (pending_cr_ || scratch_.find_first_of("\r\n") != std::string::npos) {
        AppendNormalized(scratch_);
      } else {
        out_.Append(scratch_);
      }
      MaybeFlush();
    }
  }

  /// Ends the last line and hands on what is left.
  void Finish() {
    if (pending_cr_) {
      out_.Append("\r\n");
      pending_cr_ = false;
    } else if (fed_ && LastByte() != '\n') {
      out_.Append("\r\n");
    }
    Flush();
  }

 private:
  void Convert(std::string_view content) {
    // A long content goes to the converter in slices, each handed on when
    // made, where the converter can be cut without changing what it makes.
    if (converter_.cut_before != nullptr) {
      while (content.size() > kOutputPiece) {
        const std::size_t take = converter_.cut_before(content, kOutputPiece);
        if (take == 0 || take >= content.size()) break;
        ConvertPiece(content.substr(0, take));
        content.remove_prefix(take);
      }
    }
    ConvertPiece(content);
  }

  // Appends `text` with its line ends made CR LF, keeping back a CR at its
  // end until the next text shows whether an LF follows.
  void AppendNormalized(std::string_view text) {
    if (text.empty()) return;
    fed_ = true;
    if (pending_cr_) {
      out_.Append("\r\n");
      pending_cr_ = false;
      if (text.front() == '\n') text.remove_prefix(1);
    }
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      pending_cr_ = true;
    }
    out_.Commit(WriteWithCrLf(text, out_.Room(2 * text.size())));
  }

  char LastByte() const { return out_.empty() ? last_ : out_.back(); }

  void MaybeFlush() {
    if (out_.size() >= kOutputPiece) Flush();
  }

  void Flush() {
    if (out_.empty()) return;
    last_ = out_.back();
    sink_(out_.view());
    out_.clear();
  }

  const Converter& converter_;
  OutputBytes& out_;
  const ByteSink& sink_;
  std::string scratch_;
  bool pending_cr_ = false;
  bool fed_ = false;  // some text was rewritten
  char last_ = '\n';
};

// Reads a document through one buffer and rewrites it a stretch at a time.
// A stretch ends after a line end, where no section can be open, or, on a
// line longer than the buffer, before the first "CDATA[" whose section is
// not yet decided. When the buffer holds nothing but such an undecided
// opening, the source is looked ahead at to find where it is decided (its
// "]", or a terminator or the end first), and the text up to there is
// rewritten as one span: a content converted in slices, or text outside.
class StreamRewriter {
 public:
  StreamRewriter(DocumentSource& source, const Converter& converter, std::string_view name,
                 const ByteSink& sink, const StreamOptions& options)
      : source_(source),
        converter_(converter),
        name_(name),
        options_(options),
        rewriter_(converter, out_, sink),
        buffer_(std::max<std::size_t>(options.piece, 16)) {
    out_.Reserve(2 * kOutputPiece);
  }

  void Run() {
    out_.Append(kByteOrderMark);
    Fill();
    if (Held().starts_with(kByteOrderMark)) begin_ = kByteOrderMark.size();
    while (true) {
      if (span_end_) {
        Span();
        continue;
      }
      if (begin_ == end_ && at_end_) break;
      const std::size_t cut = Cut();
      if (cut > begin_) {
        rewriter_.Feed(Text(begin_, cut));
        begin_ = cut;
      } else if (!at_end_ && (begin_ > 0 || end_ < buffer_.size())) {
        Fill();
      } else {
        StartSpan();
      }
    }
    rewriter_.Finish();
    Report();
  }

 private:
  std::string_view Text(std::size_t from, std::size_t to) const {
    return {buffer_.data() + from, to - from};
  }
  std::string_view Held() const { return Text(begin_, end_); }

  void Report() {
    if (options_.progress) options_.progress(base_ + begin_);
  }

  // Moves what is left to the front and reads until the buffer is full or
  // the document ends, checking what arrived.
  void Fill() {
    Report();
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      base_ += begin_;
      end_ -= begin_;
      checked_ -= begin_;
      begin_ = 0;
    }
    while (end_ < buffer_.size() && !at_end_) {
      const std::size_t want = buffer_.size() - end_;
      const std::size_t got = source_.Read({buffer_.data() + end_, want});
      end_ += got;
      at_end_ = got < want;
    }
    Check();
  }

  // Checks the UTF-8 that arrived, up to its last whole character.
  void Check() {
    const std::size_t limit =
        options_.checked || at_end_ ? end_ : checked_ + WholeUtf8Prefix(Text(checked_, end_));
    if (limit <= checked_) return;
    if (!options_.checked) {
      if (const auto bad = FindInvalidUtf8(Text(checked_, limit)))
        throw NamedCannotRewriteError(
            name_, InvalidUtf8Reason(base_ + checked_ + *bad, Text(checked_ + *bad, end_)));
    }
    checked_ = limit;
  }

  // Where the stretch from begin_ that can be rewritten now ends.
  std::size_t Cut() const {
    if (at_end_ && checked_ == end_) return end_;
    const std::string_view region = Text(begin_, checked_);
    const std::size_t line_end = region.find_last_of("\r\n");
    if (line_end != std::string_view::npos) return begin_ + line_end + 1;
    return begin_ + Decided(region);
  }

  // In text with no CR or LF: how much of it is decided, up to the first
  // opening whose section may end beyond it.
  static std::size_t Decided(std::string_view region) {
    std::size_t after = 0;  // past the last section and terminator
    SectionScanner scanner(region);
    while (const auto section = scanner.Next()) after = section->end + 1;
    for (std::size_t k = after; k < region.size(); ++k) {
      if (const std::size_t length = TerminatorLength(region, k)) after = k + length;
    }
    const std::size_t opening = region.find(kOpening, after);
    if (opening != std::string_view::npos) return opening;
    // What may be the start of an opening stays for the next stretch.
    std::size_t cut = region.size() - std::min(region.size(), kOpening.size() - 1);
    cut = std::max(cut, after);
    return CharacterStart(region, cut, after);
  }

  // The buffer is full and begins with an opening whose section is not
  // decided within it: finds out where it is decided, beyond the buffer.
  void StartSpan() {
    if (!Held().starts_with(kOpening))
      throw std::logic_error("a stretch without a cut that is no opening");
    // Up to checked_, after the content's first character, there is no "]"
    // and no terminator: the look ahead starts there.
    const auto [end, section] = LookAhead(base_ + checked_);
    if (section) {
      rewriter_.CopyOutside(kOpening);
      begin_ += kOpening.size();
    }
    span_end_ = end;
    span_is_content_ = section;
  }

  // The first "]" or terminator from `offset` on: its offset and whether it
  // is the "]"; the end of the document and false when there is neither.
  std::pair<std::uint64_t, bool> LookAhead(std::uint64_t offset) {
    if (!ahead_) ahead_.emplace(std::min<std::size_t>(buffer_.size(), 64 << 10));
    while (true) {
      const std::size_t got = source_.ReadAt(offset, ahead_->span());
      const bool last = got < ahead_->size();
      const std::string_view piece(ahead_->data(), got);
      std::size_t k = 0;
      for (; k < got; ++k) {
        const char c = piece[k];
        if (c == ']') return {offset + k, true};
        if (TerminatorLength(piece, k) != 0) return {offset + k, false};
        // A terminator that the piece's end may cut is read again whole.
        if (!last && (c == '\xC2' || c == '\xE2') && k + 3 > got) break;
      }
      if (last) return {offset + got, false};
      offset += k;
    }
  }

  // Rewrites what the buffer holds of the span, and ends it at its end.
  void Span() {
    const std::uint64_t span_end = *span_end_;
    const bool whole = base_ + checked_ >= span_end;
    const std::size_t until = whole ? static_cast<std::size_t>(span_end - base_) : checked_;
    std::string_view piece = Text(begin_, until);
    if (!span_is_content_) {
      rewriter_.CopyOutside(piece);
      begin_ = until;
    } else if (carry_) {
      begin_ += rewriter_.ConvertCarried(*carry_, piece, whole);
      if (whole) carry_.reset();
    } else if (whole) {
      rewriter_.ConvertPiece(piece);
      begin_ = until;
    } else {
      const std::size_t take = piece.size() < 2 || converter_.cut_before == nullptr
                                   ? 0
                                   : converter_.cut_before(piece, piece.size() - 1);
      if (take > 0 && take < piece.size()) {
        rewriter_.ConvertPiece(piece.substr(0, take));
        begin_ += take;
      } else if (begin_ == 0 && end_ == buffer_.size() && converter_.carry != nullptr) {
        // A content its converter cannot cut within the buffer: the rest of
        // it goes through a carry, which holds back only what is undecided.
        carry_ = converter_.carry();
        begin_ += rewriter_.ConvertCarried(*carry_, piece, false);
      } else if (begin_ == 0 && end_ == buffer_.size()) {
        // A content its converter can neither cut nor carry: the only case
        // in which the buffer grows.
        buffer_ = buffer_.Grown(2 * buffer_.size(), end_);
      }
    }
    if (whole) {
      span_end_.reset();
    } else {
      Fill();
    }
  }

  DocumentSource& source_;
  const Converter& converter_;
  const std::string_view name_;
  const StreamOptions& options_;
  OutputBytes out_;
  Rewriter rewriter_;
  UnfilledBuffer buffer_;
  std::optional<UnfilledBuffer> ahead_;    // for looking ahead
  std::size_t begin_ = 0;                  // the first byte not yet rewritten
  std::size_t checked_ = 0;                // bytes before this are checked UTF-8
  std::size_t end_ = 0;                    // bytes before this have been read
  std::uint64_t base_ = 0;                 // the document offset of buffer_[0]
  bool at_end_ = false;                    // the source has nothing more
  std::optional<std::uint64_t> span_end_;  // where the span being rewritten ends
  bool span_is_content_ = false;
  std::unique_ptr<ContentCarry> carry_;  // for the rest of a content with no cut in reach
};

// Rewrites a document's text (after its byte-order mark) held in memory:
// the sections are found in it as it stands, so no stretch is cut.
void RewriteText(std::string_view text, const Converter& converter, const ByteSink& sink) {
  OutputBytes out;
  out.Append(kByteOrderMark);
  Rewriter rewriter(converter, out, sink);
  rewriter.Feed(text);
  rewriter.Finish();
}

}  // namespace

std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name) {
  const std::string_view text = DocumentText(bytes, name);
  std::string result;
  // Space for the whole output at once, so it is never copied while it
  // grows: the converter says how much a content can grow, and CR LF at most
  // doubles a line end. Untouched capacity costs address space, not memory.
  // Only a hint: the output grows as usual when the space cannot be had.
  try {
    result.reserve(std::max<std::size_t>(converter.max_growth, 2) * text.size() +
                   kByteOrderMark.size() + 2);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  RewriteText(text, converter, [&](std::string_view piece) { result.append(piece); });
  return result;
}

void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink) {
  RewriteDocumentTo({bytes, FindInvalidUtf8(bytes)}, converter, name, sink);
}

void RewriteDocumentTo(const CheckedBytes& input, const Converter& converter, std::string_view name,
                       const ByteSink& sink) {
  // Throws for invalid UTF-8 before anything is written.
  RewriteText(DocumentText(input, name), converter, sink);
}

std::size_t BytesSource::ReadAt(std::uint64_t offset, std::span<char> into) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t got = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(into.data(), bytes_.data() + offset, got);
  return got;
}

std::optional<std::uint64_t> FindInvalidUtf8(DocumentSource& source, std::size_t piece) {
  const UnfilledBuffer buffer(std::max<std::size_t>(piece, 16));
  std::uint64_t offset = 0;
  while (true) {
    const std::size_t got = source.ReadAt(offset, buffer.span());
    const bool last = got < buffer.size();
    // A character cut by the buffer's end is read again whole.
    const std::size_t whole = last ? got : WholeUtf8Prefix({buffer.data(), got});
    if (const auto bad = FindInvalidUtf8(std::string_view(buffer.data(), whole)))
      return offset + *bad;
    if (last) return std::nullopt;
    offset += whole;
  }
}

void CheckUtf8(DocumentSource& source, std::string_view name) {
  const auto bad = FindInvalidUtf8(source);
  if (!bad) return;
  // The reason looks at the first bytes there (a UTF-16 mark).
  std::array<char, 2> there{};
  const std::size_t got = source.ReadAt(*bad, there);
  throw NamedCannotRewriteError(name, InvalidUtf8Reason(*bad, {there.data(), got}));
}

void RewriteStream(DocumentSource& source, const Converter& converter, std::string_view name,
                   const ByteSink& sink, const StreamOptions& options) {
  StreamRewriter(source, converter, name, sink, options).Run();
}

}  // namespace zorvane
