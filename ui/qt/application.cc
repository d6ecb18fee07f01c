#include "ui/qt/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "zorvane/version.h"

// Q_INIT_RESOURCE must be used outside any namespace. The resources live in a
// static library, so nothing would pull them in without this call.
static void InitIconResources() { Q_INIT_RESOURCE(zorvane); }

namespace zorvane {

void SetUpApplication(QApplication& app) {
  InitIconResources();
  QApplication::setApplicationName(QStringLiteral("zorvane"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zorvane"));
  QApplication::setApplicationVersion(QStringLiteral(ZORVANE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("zorvane"));

  QIcon icon;
  for (int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/zorvane-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  auto* qt_texts = new QTranslator(&app);
  if (qt_texts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(qt_texts);
  }
}

}  // namespace zorvane
