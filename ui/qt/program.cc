#include "ui/qt/program.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "signals/interrupt.h"
#include "ui/command/handoff_channel.h"
#include "ui/command/start_request.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/application.h"
#include "ui/qt/message_box.h"
#include "ui/qt/start_command.h"

namespace zorvane {
namespace {

// Whether a window can be had: Qt ends the process (abort) when no platform
// plugin can start, as on a server or over ssh without X forwarding.
bool HasDisplay() {
#ifdef Q_OS_LINUX
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): before any thread
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#else
  return true;
#endif
}

// Prints `text` on standard output as a command does: exit code 0, or 2
// when it cannot be written.
int Print(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

// Without a display, what can be said is said on the terminal, as a command
// does: help on standard output (exit 0), anything else on standard error
// (exit 2).
int RunWithoutDisplay(const StartRequest& request) {
  if (request.action == StartRequest::Action::kHelp) return Print(request.message);
  const std::string message =
      request.action == StartRequest::Action::kRefused
          ? request.message
          : "ウィンドウを開けません (ディスプレイがありません)。コマンド ラインでは zorvane-cli "
            "を使ってください。";
  std::fputs(("zorvane: " + message + "\n").c_str(), stderr);
  return 2;
}

}  // namespace

int RunProgram(int argc, char* argv[]) {
  {
    const std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
    const StartRequest request = ReadStartRequest(arguments, std::filesystem::current_path());
    // The version is printed, as a command's is, display or not.
    if (request.action == StartRequest::Action::kVersion) return Print(request.message);
    if (!HasDisplay()) return RunWithoutDisplay(request);
  }
#ifdef SIGXFSZ
  // Past a file-size limit, saving then fails with an error the window shows,
  // instead of the process being killed mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // SIGTERM or SIGHUP during a command: it stops and drops its temporary file.
  CatchInterrupts();
  QApplication app(argc, argv);
  SetUpApplication(app);

  // The arguments as bytes, as the file system names them (Qt has already
  // taken its own, such as -platform).
  std::vector<std::filesystem::path> arguments;
  const QStringList words = QApplication::arguments();
  for (qsizetype i = 1; i < words.size(); ++i) {
    arguments.emplace_back(QFile::encodeName(words[i]).toStdString());
  }
  using Action = StartRequest::Action;
  const StartRequest request = ReadStartRequest(arguments, std::filesystem::current_path());
  switch (request.action) {
    case Action::kHelp:
      ShowMessageBox(nullptr, "HelpBox", QMessageBox::Information,
                     QString::fromStdString(request.message));
      return 0;
    case Action::kRefused:
      ShowErrorBox(nullptr, QString::fromStdString(request.message));
      return 2;
    case Action::kEncode:
    case Action::kDecode: {
      auto channel = MakeHandOffChannel(request.action == Action::kEncode ? "encode" : "decode");
      return RunStartCommand(request, channel.get());
    }
    case Action::kVersion:  // after Qt's own options
      return Print(request.message);
    case Action::kWindow:
      break;
  }
  TForm1 form;
  if (!request.files.empty()) form.WaitWithFiles(request.files);
  form.show();
  return app.exec();
}

}  // namespace zorvane
