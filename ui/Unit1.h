// The main window: two buttons, the open-file dialog and the two commands.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>

class QFileDialog;
class QPushButton;

namespace zorvane {
struct Converter;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1;  // encode
  QPushButton* Button2;  // decode
  QFileDialog* OD1;      // kept between commands: it remembers the first file chosen

  /// How long a command runs before its progress dialog may appear.
  void SetProgressDelay(std::chrono::milliseconds delay) { progress_delay_ = delay; }

 public slots:
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void CentreOnScreen();
  /// Runs OD1; false when the user cancels.
  bool ChooseFiles(QStringList& files);
  void RunCommand(const QStringList& files, const zorvane::Converter& converter);
  void ShowDoneBox();
  const zorvane::Converter& ConverterOf(const QObject* button) const;

  bool form_show_pending_ = true;
  bool busy_ = false;
  QString od1_file_name_;
  std::chrono::milliseconds progress_delay_{1000};
};
