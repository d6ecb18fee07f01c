#include "ui/win32/start_command.h"

#include "ui/win32/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing) {
  std::optional<std::vector<std::filesystem::path>> files = request.files;
  if (channel != nullptr) files = GatherRun(*channel, request.files);
  if (!files) return 0;
  // The boxes and the progress window need an owner; the form stays hidden.
  TForm1 form;
  form.SetProgressPacing(pacing);
  if (!form.RunCommand(std::move(*files), ConverterOf(request.action))) return 2;
  // The command runs beside the form: its messages until its box is closed.
  MSG message;
  while (form.Running() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const auto end = form.LastEnd();
  if (!end) return 2;
  return ExitCodeOf(*end == CommandOutcome::End::kDone, *end == CommandOutcome::End::kCancelled);
}

}  // namespace zorvane
