#include "cli/check.h"

#include <algorithm>
#include <new>
#include <string>

#include "codec/utf8.h"
#include "document/document_text.h"
#include "errors/errors.h"
#include "save/file_io.h"

namespace zorvane {

namespace {

struct Differs {
  std::size_t at;
};

// Where rewriting `bytes` first differs from `expected`, compared piece by
// piece as the rewrite makes them, so that the rewrite is never held whole
// and the first difference ends the comparison.
std::optional<std::size_t> DifferenceFrom(std::string_view bytes, const Converter& converter,
                                          std::string_view name, std::string_view expected) {
  std::size_t at = 0;
  try {
    RewriteDocumentTo(bytes, converter, name, [&](std::string_view piece) {
      const std::string_view here = expected.substr(at, piece.size());
      if (here != piece) {
        const auto [mismatch, unused] = std::ranges::mismatch(here, piece);
        throw Differs{at + static_cast<std::size_t>(mismatch - here.begin())};
      }
      at += piece.size();
    });
  } catch (const Differs& differs) {
    return differs.at;
  }
  if (at != expected.size()) return at;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> FirstDifference(std::string_view bytes, Command command,
                                           std::string_view name) {
  if (command == Command::kDecode) return DifferenceFrom(bytes, kDecodeNumericRefs, name, bytes);
  // The decoded document is held whole: its sections can differ from those
  // of `bytes` (a decoded "]" ends one), so it is searched as a whole.
  const std::string decoded = RewriteDocument(bytes, kDecodeNumericRefs, name);
  return DifferenceFrom(decoded, kEncodeNumericRefs, name, bytes);
}

UnencodedLines UnencodedLinesOf(std::string_view bytes, bool in_form, std::string_view name) {
  UnencodedLines lines;
  if (in_form) {
    lines.Feed(bytes);
  } else {
    RewriteDocumentTo(bytes, kEncodeNumericRefs, name,
                      [&](std::string_view piece) { lines.Feed(piece); });
  }
  lines.Finish();
  return lines;
}

bool IsInForm(std::string_view bytes, Command command, std::string_view name) {
  return !FirstDifference(bytes, command, name).has_value();
}

LineAt LineOf(std::string_view bytes, std::size_t offset) {
  offset = std::min(offset, bytes.size());
  LineAt line;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    // A difference at the LF of a CR LF, or just after a CR alone (where a
    // LF is missing), lies in the line that the line end ends.
    if (i + 1 == offset && bytes[i] == '\r') break;
    if (crlf) ++i;
    ++line.number;
    start = i + 1;
  }
  std::string_view text = bytes.substr(start);
  text = text.substr(0, text.find_first_of("\r\n"));
  if (start == 0 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.size() > kShownLineBytes) {
    // Cut before a character, never inside its UTF-8 sequence.
    const std::size_t cut = CharacterStart(text, kShownLineBytes);
    line.text = std::string(text.substr(0, cut)) + "…";
  } else {
    line.text = text;
  }
  return line;
}

std::size_t CheckFiles(
    std::span<const std::filesystem::path> paths, Command command,
    const std::function<void(const std::filesystem::path&, const LineAt&)>& report,
    const RewriteProgress& progress,
    const std::function<void(const std::filesystem::path&, const UnencodedLines&)>& unencoded) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (progress) progress(RewriteStatus{i, paths.size(), &paths[i], 0, 0});
    std::optional<LineAt> differs;
    std::optional<UnencodedLines> left;
    try {
      const FileContents contents(paths[i]);
      // Named as the rewrite names files in its messages.
      const std::string name = ShownPath(paths[i]);
      const auto at = FirstDifference(contents.bytes(), command, name);
      if (at) differs = LineOf(contents.bytes(), *at);
      if (command == Command::kEncode && unencoded)
        left = UnencodedLinesOf(contents.bytes(), !at, name);
    } catch (const std::bad_alloc&) {
      // As the reading and the rewrite say it of a file too large for memory.
      throw CannotRewriteError(paths[i], kOutOfMemory);
    }
    if (differs) {
      ++found;
      report(paths[i], *differs);
    }
    if (left && left->count() > 0) unencoded(paths[i], *left);
  }
  return found;
}

}  // namespace zorvane
