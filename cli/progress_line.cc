#include "cli/progress_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/path_text.h"
#include "cli/standard_streams.h"
#include "cli/terminal.h"

namespace zorvane {
namespace {

// From this size on a file's line shows how far its rewrite has got.
constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::size_t CodePointWidth(char32_t c) {
  // The wide ranges of East Asian scripts, full-width forms and emoji; close
  // enough for a line that only has to avoid wrapping.
  constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& [first, last] : kWide) {
    if (c >= first && c <= last) return 2;
  }
  return 1;
}

/// The code points of `text` as (byte offset, columns); a byte that does not
/// start a valid sequence counts as one column on its own.
std::vector<std::pair<std::size_t, std::size_t>> Cells(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + length <= text.size());
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    cells.emplace_back(i, valid ? CodePointWidth(c) : 1);
    i += valid ? length : 1;
  }
  return cells;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const auto& cell : Cells(text)) width += cell.second;
  return width;
}

ProgressLine::ProgressLine()
    : enabled_(StandardErrorIsTerminal()),
      last_drawn_(std::chrono::steady_clock::now() - kRedrawInterval) {}

void ProgressLine::Update(const RewriteStatus& status) {
  if (!enabled_ || status.path == nullptr) return;
  const bool large = status.size >= kLargeFile;
  if (status.count < 2 && !large) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;

  std::string prefix =
      "[" + std::to_string(status.index + 1) + "/" + std::to_string(status.count) + "] ";
  if (large)
    prefix +=
        std::to_string(std::min<std::uint64_t>(status.done, status.size) * 100 / status.size) +
        "% ";
  const std::string name = PathText(*status.path);
  // One column stays free: writing into the last one wraps on some terminals.
  const std::size_t columns = TerminalColumns() - 1;
  std::size_t width = DisplayWidth(prefix) + DisplayWidth(name);
  if (width <= columns) {
    Draw(prefix + name, width);
    return;
  }
  // Keep the end of the path, which names the file.
  constexpr std::string_view kEllipsis = "...";
  const auto cells = Cells(name);
  std::size_t start = cells.size();
  width = prefix.size() + kEllipsis.size();
  while (start > 0 && width + cells[start - 1].second <= columns) width += cells[--start].second;
  const std::size_t offset = start < cells.size() ? cells[start].first : name.size();
  Draw(prefix + std::string(kEllipsis) + name.substr(offset), width);
}

void ProgressLine::Clear() {
  if (!enabled_ || shown_width_ == 0) return;
  WriteStandardError("\r" + std::string(shown_width_, ' ') + "\r");
  shown_width_ = 0;
}

void ProgressLine::Draw(std::string_view text, std::size_t width) {
  // Blanks pad over what is left of a longer previous line.
  const std::size_t pad = shown_width_ > width ? shown_width_ - width : 0;
  std::string line = "\r";
  line.append(text).append(pad, ' ');
  WriteStandardError(line);
  shown_width_ = std::max(width, shown_width_);
}

}  // namespace zorvane
