// The "[k/n] path" line that shows how far a run has come.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "rewrite/rewrite.h"

namespace zorvane {

/// A progress line on standard error, redrawn in place with CR at most ten
/// times a second and cleared when the run ends. It shows nothing unless
/// standard error is a terminal, so redirected output stays clean, and
/// nothing for a run over one small file.
class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Shows "[index+1/count] path", with the share of the file done so far
  /// ("[2/5] 40% path") for a large one, cut from the left to fit the
  /// terminal. Updates that come sooner than a tenth of a second after the
  /// last drawing are not drawn.
  void Update(const RewriteStatus& status);
  /// Blanks the line, so that other output can follow; Update draws it again.
  void Clear();

 private:
  void Draw(std::string_view text, std::size_t width);

  bool enabled_;
  std::size_t shown_width_ = 0;
  std::chrono::steady_clock::time_point last_drawn_;
};

/// The number of terminal columns `text` (UTF-8; invalid bytes take one
/// column each) takes, counting East Asian wide characters and emoji as two.
std::size_t DisplayWidth(std::string_view text);

}  // namespace zorvane
