// The main window: two buttons, the open-file dialog and the two commands.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ui/command/command.h"
#include "ui/command/run_session.h"

namespace zorvane {
class ProgressDialog;
}

class QFileDialog;
class QPushButton;

class TForm1 : public QWidget, private zorvane::RunSession::RunWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;  // encode
  QPushButton* Button2;  // decode
  /// The open-file dialog while it is open, else null. It is made for each
  /// opening and destroyed after: a hidden dialog would keep watching its
  /// folder and re-read it on every file a command replaces there.
  std::unique_ptr<QFileDialog> OD1;

  /// Rewrites `paths` with `converter` beside the window, as its buttons do:
  /// the window is disabled until the command ends, its progress window
  /// appears after the pacing's delay, Esc cancels from the first moment,
  /// and the outcome is shown in a box. Returns at once; false, doing
  /// nothing, while another command runs. commandFinished follows the box.
  bool RunCommand(std::vector<std::filesystem::path> paths, const zorvane::Converter& converter);

  /// Whether a command is running.
  bool Running() const { return session_.Running(); }

  /// When a command's progress window appears and how often it is updated.
  void SetProgressPacing(zorvane::CommandPacing pacing) { pacing_ = pacing; }

  /// Files given at start without a command: the next button press runs its
  /// command on them instead of opening OD1; the title says they wait.
  void WaitWithFiles(std::vector<std::filesystem::path> files);

  /// Lets the commands run next go on with the files `later` takes (see
  /// RunSession::GoOnWith).
  void GoOnWith(zorvane::LaterFiles* later) { session_.GoOnWith(later); }

  /// For tests: called on a command's thread at each of its steps.
  void SetStepHook(std::function<void(const zorvane::RewriteStatus&)> hook) {
    step_hook_ = std::move(hook);
  }

 signals:
  /// A command has ended and its box has been closed.
  void commandFinished(zorvane::CommandOutcome::End end);

 public slots:
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void CentreOnScreen();
  /// Runs OD1; empty when the user cancels.
  std::vector<std::filesystem::path> ChooseFiles();
  void RunWaitingOrChosen(const QObject* button);
  const zorvane::Converter& ConverterOf(const QObject* button) const;
  void ProgressDue();

  // What a run asks of the window (RunSession::RunWindow).
  void PostNews() override;
  void RunStarted() override;
  void ShowProgress(const zorvane::CommandProgress& progress) override;
  void CancelAsked() override;
  void RunEnded() override;
  void TellOutcome(const zorvane::CommandOutcome& outcome, bool closing) override;
  void WithdrawOutcome() override;

  bool form_show_pending_ = true;
  QString od1_file_name_;
  std::vector<std::filesystem::path> waiting_;
  zorvane::CommandPacing pacing_;
  std::function<void(const zorvane::RewriteStatus&)> step_hook_;
  std::unique_ptr<zorvane::ProgressDialog> progress_;
  QTimer show_progress_;
  QPointer<QWidget> focus_before_run_;
  zorvane::RunSession session_{*this};
};
