// A document's text held as lines: the literal form of the rewrite that the
// tests, benchmarks and fuzz targets check the streamed rewrite against.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codec/converter.h"

namespace zorvane {

/// A document's text as a list of lines without their line ends. The text of
/// the list is every line followed by CR LF. Setting the text cuts it at CR,
/// LF and CR LF; text after the last line end is the last line, and a final
/// line end adds no empty line.
///
/// The list keeps its text as UTF-8 in that CR LF form, so loading, the
/// section search and saving never go through UTF-16.
class LineList {
 public:
  /// Reads `path` whole and sets the text from its bytes (see SetBytes).
  /// Throws RewriteError (kOpen) when the file cannot be read, is not a
  /// regular file, does not fit in memory or is not valid UTF-8; the list is
  /// then unchanged.
  void Load(const std::filesystem::path& path);

  /// Sets the text from a document's bytes: an optional leading EF BB BF is
  /// skipped and the rest must be valid UTF-8. Throws RewriteError (kOpen)
  /// naming `name` and the offset of the first invalid byte otherwise.
  void SetBytes(std::string_view bytes, std::string_view name);

  /// Replaces `path` with EF BB BF followed by the text, safely: see
  /// ReplaceFileContents. Throws RewriteError (kCreate or kWrite).
  void Save(const std::filesystem::path& path) const;

  /// EF BB BF followed by the text: the bytes Save writes.
  std::string Bytes() const;

  std::u16string Text() const;
  /// Unpaired surrogates become U+FFFD.
  void SetText(std::u16string_view text);

  /// The text as UTF-8, every line ended by CR LF.
  const std::string& Utf8Text() const { return text_; }
  /// `utf8` must be valid UTF-8; its line ends are made CR LF.
  void SetUtf8Text(std::string_view utf8);
  /// Takes text that is already valid UTF-8 with every line ended by CR LF.
  void AdoptNormalizedUtf8(std::string&& text) { text_ = std::move(text); }

  std::size_t Count() const;
  std::vector<std::u16string> Lines() const;

 private:
  std::string text_;
};

/// Replaces the content of every section of the list's text (found once, in
/// the text as it stands) with what `converter` makes of it, each at its own
/// place. Line ends that the converter puts into a content become line ends
/// of the list.
void RewriteText(LineList& list, const Converter& converter);

}  // namespace zorvane
