#include "document/section_search.h"

#include "codec/scan_kernels.h"

namespace zorvane {
namespace {

// The first line terminator that starts in [from, to), or `to`.
std::size_t FindTerminator(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t k = from; (k = Scan().find_terminator_lead(text.data(), k, to)) < to; ++k)
    if (TerminatorLength(text, k) != 0) return k;
  return to;
}

constexpr std::string_view kName = "CDATA";

}  // namespace

std::size_t TerminatorLength(std::string_view utf8, std::size_t k) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char c = at(k);
  if (c >= 0x0A && c <= 0x0D) return 1;
  if (c == 0xC2 && k + 1 < utf8.size() && at(k + 1) == 0x85) return 2;
  if (c == 0xE2 && k + 2 < utf8.size() && at(k + 1) == 0x80 &&
      (at(k + 2) == 0xA8 || at(k + 2) == 0xA9))
    return 3;
  return 0;
}

std::optional<Section> SectionScanner::Next() {
  const std::size_t n = text_.size();
  while (from_ + kName.size() < n) {
    // "[" is rare outside "CDATA[", so it is what the scan looks for.
    std::size_t bracket = Scan().find_byte(text_.data(), from_ + kName.size(), n, '[');
    if (bracket >= n) break;
    if (text_.compare(bracket - kName.size(), kName.size(), kName) != 0) {
      // The "[" of "<![" is usually followed at once by "CDATA[".
      if (text_.compare(bracket + 1, kName.size() + 1, "CDATA[") != 0) {
        from_ = bracket + 1 - kName.size();
        continue;
      }
      bracket += kName.size() + 1;
    }
    const std::size_t begin = bracket + 1;
    if (begin >= n) break;
    // The first character belongs to the content even when it is "]", so the
    // closing bracket is looked for from the byte after it (continuation
    // bytes are never "]" or a terminator, so stepping by bytes is safe).
    if (!no_close_ && close_ < begin + 1) {
      close_ = Scan().find_byte(text_.data(), begin + 1, n, ']');
      no_close_ = close_ >= n;
    }
    const std::size_t end = no_close_ ? n : close_;
    const std::size_t terminator = FindTerminator(text_, begin, end);
    if (terminator < end || no_close_) {
      if (terminator >= n) break;
      // Every "CDATA[" before the terminator reaches it before any "]", so
      // none of them starts a section either.
      from_ = terminator + 1;
      continue;
    }
    from_ = end + 1;
    return Section{begin, end};
  }
  from_ = n;
  return std::nullopt;
}

std::vector<Section> FindSections(std::string_view text) {
  std::vector<Section> sections;
  SectionScanner scanner(text);
  while (const auto section = scanner.Next()) sections.push_back(*section);
  return sections;
}

}  // namespace zorvane
