#include "ui/qt/start_command.h"

#include <QEventLoop>

#include "ui/qt/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing,
                    std::function<void(const RewriteStatus&)> step_hook) {
  return RunStartRequest(
      request, channel,
      [pacing, &step_hook](std::vector<std::filesystem::path> files,
                           const Converter& converter) -> std::optional<CommandOutcome::End> {
        // The boxes and the progress window need a parent; the form stays hidden.
        TForm1 form;
        form.SetProgressPacing(pacing);
        form.SetStepHook(step_hook);
        // The command runs beside the form: its events until its box is closed.
        QEventLoop loop;
        std::optional<CommandOutcome::End> end;
        QObject::connect(&form, &TForm1::commandFinished, &loop, [&](CommandOutcome::End how) {
          end = how;
          loop.quit();
        });
        if (!form.RunCommand(std::move(files), converter)) return std::nullopt;
        loop.exec();
        return end;
      });
}

}  // namespace zorvane
