#include "ui/qt/message_box.h"

#include <QApplication>

namespace zorvane {

void ShowMessageBox(QWidget* parent, const char* name, QMessageBox::Icon icon,
                    const QString& text) {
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
