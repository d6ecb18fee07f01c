// Finding CDATA sections by their text pattern.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvane {

/// The content of one section, as a byte range of the searched UTF-8 text.
struct Section {
  std::size_t begin;  ///< first byte after "CDATA["
  std::size_t end;    ///< the closing "]"
  friend bool operator==(const Section&, const Section&) = default;
};

/// Finds the sections of UTF-8 text from left to right without overlap, as
/// the pattern "CDATA\[(.+?)\]" would, where "." is any character but the line
/// terminators LF, VT, FF, CR, U+0085, U+2028 and U+2029. A section starts at
/// "CDATA[" (case as written); its content is its first character, whatever
/// it is (even "]"), and everything up to the next "]". A terminator or the
/// end of the text before that "]" means no section starts there. The search
/// goes on after the closing "]". Runs in time linear in the text.
std::vector<Section> FindSections(std::string_view utf8);

/// The length of the line terminator of the search that starts at byte `k`
/// of `utf8` (1 for LF, VT, FF and CR, 2 for U+0085, 3 for U+2028 and
/// U+2029), or 0 when none does.
std::size_t TerminatorLength(std::string_view utf8, std::size_t k);

/// The same search, one section at a time, so that a caller can rewrite as it
/// goes without holding the list. Next() gives the sections in the order
/// FindSections lists them, then nullopt. The text must outlive the scanner.
class SectionScanner {
 public:
  explicit SectionScanner(std::string_view utf8) : text_(utf8) {}
  std::optional<Section> Next();

 private:
  std::string_view text_;
  std::size_t from_ = 0;   // where the next "CDATA[" may start
  std::size_t close_ = 0;  // a "]" found ahead, kept so no stretch is scanned twice
  bool no_close_ = false;  // no "]" at or after close_
};

}  // namespace zorvane
