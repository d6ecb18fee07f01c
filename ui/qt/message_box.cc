#include "ui/qt/message_box.h"

#include <QApplication>
#include <QFile>

namespace zorvane {

void ShowMessageBox(QWidget* parent, const char* name, QMessageBox::Icon icon,
                    const QString& text) {
  // For tests that start the program as a file manager does and have no one
  // to press OK: the box's name and text are appended to the named file
  // instead, one line per box (line breaks as " | ").
  if (const QString log = qEnvironmentVariable("ZORVANE_TEST_BOX_LOG"); !log.isEmpty()) {
    QFile file(log);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
      QString line = text;
      line.replace(QLatin1Char('\n'), QStringLiteral(" | "));
      file.write((QLatin1String(name) + QLatin1Char('\t') + line + QLatin1Char('\n')).toUtf8());
      return;
    }
  }
  QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.setObjectName(QLatin1String(name));
  // Paths may hold "<" or "&"; they must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, "ErrorBox", QMessageBox::Critical, text);
}

}  // namespace zorvane
