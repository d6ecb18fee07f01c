#include "ui/qt/start_command.h"

#include <QEventLoop>

#include "ui/qt/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing,
                    std::function<void(const RewriteStatus&)> step_hook) {
  // The command runs beside the hidden form: its events until its box is closed.
  const auto wait = [](TForm1& form) {
    QEventLoop loop;
    std::optional<CommandOutcome::End> end;
    QObject::connect(&form, &TForm1::commandFinished, &loop, [&](CommandOutcome::End how) {
      end = how;
      loop.quit();
    });
    loop.exec();
    return end;
  };
  return RunStartRequest(request, channel,
                         HiddenFormRun<TForm1>(pacing, std::move(step_hook), wait));
}

}  // namespace zorvane
