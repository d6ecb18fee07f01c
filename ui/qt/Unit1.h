// The main window: two buttons, the open-file dialog and the two commands.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "ui/command/command.h"

class QFileDialog;
class QPushButton;

class TForm1 : public QWidget {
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

  /// When a command's progress window appears and how often it is updated.
  void SetProgressPacing(zorvane::CommandPacing pacing) { pacing_ = pacing; }

  /// Files given at start without a command: the next button press runs its
  /// command on them instead of opening OD1; the title says they wait.
  void WaitWithFiles(std::vector<std::filesystem::path> files);

  /// Runs a command on `paths` with the progress window and the closing box;
  /// how it ended (kFailed too when another command is running).
  zorvane::CommandOutcome::End RunCommand(std::vector<std::filesystem::path> paths,
                                          const zorvane::Converter& converter);

 public slots:
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void CentreOnScreen();
  /// Runs OD1; empty when the user cancels.
  std::vector<std::filesystem::path> ChooseFiles();
  void RunWaitingOrChosen(const QObject* button);
  const zorvane::Converter& ConverterOf(const QObject* button) const;

  bool form_show_pending_ = true;
  bool busy_ = false;
  QString od1_file_name_;
  std::vector<std::filesystem::path> waiting_;
  zorvane::CommandPacing pacing_;
};
