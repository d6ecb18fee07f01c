#include "ui/win32/start_command.h"

#include "ui/win32/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing,
                    std::function<void(const RewriteStatus&)> step_hook) {
  // The command runs beside the hidden form: its messages until its box is closed.
  const auto wait = [](TForm1& form) {
    MSG message;
    while (form.Running() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (form.PreTranslateMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return form.LastEnd();
  };
  return RunStartRequest(request, channel,
                         HiddenFormRun<TForm1>(pacing, std::move(step_hook), wait));
}

}  // namespace zorvane
