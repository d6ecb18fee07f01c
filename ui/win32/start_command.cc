#include "ui/win32/start_command.h"

#include "ui/win32/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing,
                    std::function<void(const RewriteStatus&)> step_hook) {
  return RunStartRequest(
      request, channel,
      [pacing, &step_hook](std::vector<std::filesystem::path> files,
                           const Converter& converter) -> std::optional<CommandOutcome::End> {
        // The boxes and the progress window need an owner; the form stays hidden.
        TForm1 form;
        form.SetProgressPacing(pacing);
        form.SetStepHook(step_hook);
        if (!form.RunCommand(std::move(files), converter)) return std::nullopt;
        // The command runs beside the form: its messages until its box is closed.
        MSG message;
        while (form.Running() && GetMessageW(&message, nullptr, 0, 0) > 0) {
          if (form.PreTranslateMessage(message)) continue;
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
        return form.LastEnd();
      });
}

}  // namespace zorvane
