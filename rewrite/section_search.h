// Finding CDATA sections by their text pattern.
#pragma once

#include <cstddef>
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

}  // namespace zorvane
