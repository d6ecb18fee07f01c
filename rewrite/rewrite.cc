#include "rewrite/rewrite.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "codec/scan_kernels.h"
#include "rewrite/errors.h"
#include "rewrite/section_search.h"

namespace zorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Pieces handed to a sink are about this size: large enough that writing
// them costs few system calls, small enough to stay in cache and to keep the
// memory of a streamed rewrite independent of the document's size.
constexpr std::size_t kPieceSize = 256 << 10;

bool HasLineEnd(std::string_view text) {
  return Scan().find_cr_or_lf(text.data(), 0, text.size()) < text.size();
}

// Space for the whole output at once, so it is never copied while it grows:
// the encoder writes at most 6 bytes per input byte ("&quot;"), the decoder
// at most one, and CR LF at most doubles a line end. Untouched capacity costs
// address space, not memory. Only a hint: another converter's output grows
// the string as usual, and so does the output when the space cannot be had.
void ReserveOutput(std::string& out, std::size_t size, const Converter& converter) {
  std::size_t bound = size + size / 2;
  if (converter.utf8 == &EncodeNumericRefsUtf8) bound = 6 * size;
  if (converter.utf8 == &DecodeNumericRefsUtf8) bound = 2 * size;
  try {
    out.reserve(out.size() + bound + 2);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Writes the rewrite of `text` (valid UTF-8 with any line ends) to `out`,
// with its line ends made CR LF and its last line ended. With a sink, `out`
// is handed over and emptied whenever it has grown past kPieceSize.
//
// The sections are found in `text` as it stands, before its line ends are
// made CR LF: every kind of line end is a terminator to the search and no
// content holds one, so the sections are the same, and the text is read once.
class Rewriter {
 public:
  Rewriter(const Converter& converter, std::string& out, const ByteSink* sink)
      : converter_(converter),
        character_wise_(converter.utf8 == &EncodeNumericRefsUtf8),
        out_(out),
        sink_(sink) {}

  void Rewrite(std::string_view text) {
    SectionScanner scanner(text);
    std::size_t copied = 0;
    while (const auto section = scanner.Next()) {
      CopyOutside(text.substr(copied, section->begin - copied));
      Convert(text.substr(section->begin, section->end - section->begin));
      copied = section->end;
    }
    CopyOutside(text.substr(copied));
    if (!text.empty() && LastByte() != '\n') out_ += "\r\n";
    if (sink_ != nullptr) Flush();
  }

 private:
  // Text outside the contents, copied with its line ends made CR LF, in
  // pieces that never part a CR from its LF.
  void CopyOutside(std::string_view text) {
    while (!text.empty()) {
      std::size_t take = text.size();
      if (sink_ != nullptr && take > kPieceSize) {
        take = kPieceSize;
        if (text[take - 1] == '\r') ++take;
      }
      AppendWithCrLf(text.substr(0, take), out_);
      text.remove_prefix(take);
      MaybeFlush();
    }
  }

  void Convert(std::string_view content) {
    // A long content goes to the converter in slices, each handed on when
    // made, where the converter can be cut without changing what it makes.
    if (sink_ != nullptr) {
      while (content.size() > kPieceSize) {
        const std::size_t take = CutBefore(content, kPieceSize);
        if (take == 0) break;
        ConvertPiece(content.substr(0, take));
        content.remove_prefix(take);
      }
    }
    ConvertPiece(content);
  }

  // Where `content` can be cut at or below `limit`, or 0.
  std::size_t CutBefore(std::string_view content, std::size_t limit) const {
    if (converter_.utf8 == &DecodeNumericRefsUtf8) return DecodeCutBefore(content, limit);
    if (!character_wise_) return 0;
    // The encoder converts character by character: any boundary will do.
    std::size_t take = limit;
    while (take > 1 && (static_cast<unsigned char>(content[take]) & 0xC0) == 0x80) --take;
    return take;
  }

  void ConvertPiece(std::string_view piece) {
    const std::size_t mark = out_.size();
    converter_.Convert(piece, out_);
    // Line ends that the converter makes become line ends of the list.
    // The encoder makes none: it keeps CR and LF, and a content has none.
    // A decoded slice never begins with a line end (no cut precedes an
    // '&'), so no CR LF pair is parted between two slices.
    if (!character_wise_ && HasLineEnd(std::string_view(out_).substr(mark))) {
      scratch_.assign(out_, mark);
      out_.resize(mark);
      AppendWithCrLf(scratch_, out_);
    }
    MaybeFlush();
  }

  char LastByte() const { return out_.empty() ? last_ : out_.back(); }

  void MaybeFlush() {
    if (sink_ != nullptr && out_.size() >= kPieceSize) Flush();
  }

  void Flush() {
    if (out_.empty()) return;
    last_ = out_.back();
    (*sink_)(out_);
    out_.clear();
  }

  const Converter& converter_;
  // The converter maps each character on its own (the encoder): its output
  // for a content is the join of its outputs for the pieces of any cut
  // between characters.
  const bool character_wise_;
  std::string& out_;
  const ByteSink* sink_;
  std::string scratch_;
  char last_ = '\n';
};

}  // namespace

void RewriteText(LineList& list, const Converter& converter) {
  const std::string_view text = list.Utf8Text();
  std::string out;
  ReserveOutput(out, text.size(), converter);
  Rewriter(converter, out, nullptr).Rewrite(text);
  list.AdoptNormalizedUtf8(std::move(out));
}

std::string RewriteDocument(std::string_view bytes, const Converter& converter,
                            std::string_view name) {
  const std::string_view text = DocumentText(bytes, name);
  std::string out;
  ReserveOutput(out, text.size() + kByteOrderMark.size(), converter);
  out = kByteOrderMark;
  Rewriter(converter, out, nullptr).Rewrite(text);
  return out;
}

void RewriteDocumentTo(std::string_view bytes, const Converter& converter, std::string_view name,
                       const ByteSink& sink) {
  const std::string_view text = DocumentText(bytes, name);
  std::string out;
  out.reserve(2 * kPieceSize);
  out = kByteOrderMark;
  Rewriter(converter, out, &sink).Rewrite(text);
}

void RewriteFiles(std::span<const std::filesystem::path> paths, const Converter& converter,
                  const RewriteProgress& progress, std::stop_token stop) {
  LineList list;
  const std::size_t count = paths.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (stop.stop_requested()) throw RewriteCancelled(i);
    if (progress) progress(RewriteStatus{i, count, &paths[i], 0, 0});
    try {
      list.Load(paths[i]);
      RewriteText(list, converter);
    } catch (const std::bad_alloc&) {
      // A file too large for memory cannot be read as a whole: say so, like
      // any file that cannot be read, rather than end with a bare bad_alloc.
      throw OpenError(paths[i], SystemErrorText(ENOMEM));
    }
    list.Save(paths[i]);
  }
}

}  // namespace zorvane
