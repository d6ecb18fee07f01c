// Start-up: the application, then the main window until it is closed.
#include <QApplication>

#include "ui/Unit1.h"
#include "ui/application.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  zorvane::SetUpApplication(app);
  TForm1 form;
  form.show();
  return app.exec();
}
