// The modal progress window of a running command, with its Cancel button.
#pragma once

#include <QDialog>
#include <functional>

#include "ui/command/command.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zorvane {

/// Shows file k of n, the file's name and the share of all bytes done. The
/// command holds the event loop, so each Show runs it once: the window paints
/// and its Cancel button, Esc and the close box answer, while the main window,
/// blocked by this modal window, takes no input. Any of the three calls
/// `cancel` once; the window stays until the command has unwound.
class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ProgressDialog(QWidget* parent, std::function<void()> cancel);

  /// Shows the window if hidden, updates it and runs pending events.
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
