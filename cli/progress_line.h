// The "[k/n] path" line that shows how far a run over many files has come.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane {

/// A progress line on standard error, redrawn in place with CR and cleared
/// when the run ends. It shows nothing unless standard error is a terminal
/// and the run has more than one file, so redirected output stays clean.
class ProgressLine {
 public:
  explicit ProgressLine(std::size_t file_count);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Shows "[index+1/count] path", cut from the left to fit the terminal.
  void Show(std::size_t index, std::size_t count, const std::filesystem::path& path);
  /// Blanks the line, so that other output can follow; Show draws it again.
  void Clear();

 private:
  void Draw(std::string_view text, std::size_t width);

  bool enabled_;
  std::size_t shown_width_ = 0;
};

/// The number of terminal columns `text` (UTF-8; invalid bytes take one
/// column each) takes, counting East Asian wide characters and emoji as two.
std::size_t DisplayWidth(std::string_view text);

}  // namespace zorvane
