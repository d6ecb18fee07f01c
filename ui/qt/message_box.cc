#include "ui/qt/message_box.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <functional>
#include <optional>

namespace zorvane {
namespace {

// How the box being shown is taken away; empty while none is.
std::function<void()>& Withdraw() {
  static std::function<void()> withdraw;
  return withdraw;
}

// For tests that start the program as a file manager does and have no one
// to press OK: the box's name and text are appended to the named file
// instead, one line per box (line breaks as " | "), once it is closed. With
// ZORVANE_TEST_BOX_HOLD_MS the box counts as shown for that long, as a
// person reads it, and a box taken away meanwhile is marked "withdrawn".
// Whether the box was answered; nullopt when the log cannot be written.
std::optional<bool> LogMessageBox(const QString& log, const char* name, const QString& text) {
  bool withdrawn = false;
  if (const int hold = qEnvironmentVariableIntValue("ZORVANE_TEST_BOX_HOLD_MS"); hold > 0) {
    QEventLoop loop;
    QTimer::singleShot(hold, &loop, &QEventLoop::quit);
    Withdraw() = [&] {
      withdrawn = true;
      loop.quit();
    };
    loop.exec();
    Withdraw() = {};
  }
  QFile file(log);
  if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return std::nullopt;
  QString line = QLatin1String(name) + QLatin1Char('\t') + text;
  line.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  if (withdrawn) line += QStringLiteral("\twithdrawn");
  file.write((line + QLatin1Char('\n')).toUtf8());
  return !withdrawn;
}

}  // namespace

bool ShowMessageBox(QWidget* parent, const char* name, QMessageBox::Icon icon,
                    const QString& text) {
  if (const QString log = qEnvironmentVariable("ZORVANE_TEST_BOX_LOG"); !log.isEmpty()) {
    // A log that cannot be written falls back to a real box.
    if (const std::optional<bool> answered = LogMessageBox(log, name, text)) return *answered;
  }
  QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.setObjectName(QLatin1String(name));
  // Paths may hold "<" or "&"; they must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  bool withdrawn = false;
  Withdraw() = [&] {
    withdrawn = true;
    box.done(QMessageBox::Ok);
  };
  box.exec();
  Withdraw() = {};
  return !withdrawn;
}

void WithdrawMessageBox() {
  if (Withdraw()) Withdraw()();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, "ErrorBox", QMessageBox::Critical, text);
}

}  // namespace zorvane
