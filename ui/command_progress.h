// The progress dialog of a running command.
#pragma once

#include <QElapsedTimer>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

class QProgressDialog;
class QWidget;

namespace zorvane {

/// Follows RewriteFiles' progress callback with a modal progress dialog that
/// appears only once the command has run for `delay` (QProgressDialog's own
/// rule, which also shows it early when the files so far predict a long run).
/// The command holds the event loop, so the dialog paints only when it is
/// updated; updates are spaced out so that small files are not slowed down.
class CommandProgress {
 public:
  CommandProgress(QWidget* parent, std::chrono::milliseconds delay);
  ~CommandProgress();
  CommandProgress(const CommandProgress&) = delete;
  CommandProgress& operator=(const CommandProgress&) = delete;

  /// Before file `index` (from 0) of `count`.
  void Step(std::size_t index, std::size_t count, const std::filesystem::path& path);

 private:
  std::unique_ptr<QProgressDialog> dialog_;
  QElapsedTimer since_update_;
};

}  // namespace zorvane
