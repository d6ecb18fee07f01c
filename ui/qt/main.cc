// Start-up: the application, then the main window until it is closed.
#include <QApplication>
#include <csignal>

#include "rewrite/interrupt.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/application.h"

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // Past a file-size limit, saving then fails with an error the window shows,
  // instead of the process being killed mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // SIGTERM or SIGHUP during a command: it stops and drops its temporary file.
  zorvane::CatchInterrupts();
  QApplication app(argc, argv);
  zorvane::SetUpApplication(app);
  TForm1 form;
  form.show();
  return app.exec();
}
