// The modal progress window of a running command, with its Cancel button.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>

#include "ui/command/command.h"

class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zorvane {

/// The file's path as the progress window shows it within `width` pixels:
/// whole when it fits, else with the folder shortened in its middle, else
/// the name alone shortened in its middle, so its end stays visible.
QString ShownFileName(const std::filesystem::path& path, const QFontMetrics& metrics, int width);

/// Shows file k of n, the file's name and the share of all bytes done,
/// application-modal. The command runs on a thread of its own and the main
/// window passes its news on through Show, so the event loop is the
/// application's own. Cancel, Esc and the close box call `cancel` once; the
/// window stays until the command has stopped and the main window drops it.
///
/// A name too long for the window is shortened in its folder part first, so
/// that the end of the file's name stays visible.
class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ProgressDialog(QWidget* parent, std::function<void()> cancel);

  /// Shows the window if hidden and updates it.
  void Show(const CommandProgress& progress);

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> cancel_;
  bool cancelled_ = false;
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_button_;
};

}  // namespace zorvane
