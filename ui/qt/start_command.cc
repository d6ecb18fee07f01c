#include "ui/qt/start_command.h"

#include "ui/qt/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing) {
  std::optional<std::vector<std::filesystem::path>> files = request.files;
  if (channel != nullptr) files = GatherRun(*channel, request.files);
  if (!files) return 0;
  // The boxes and the progress window need a parent; the form stays hidden.
  TForm1 form;
  form.SetProgressPacing(pacing);
  const CommandOutcome::End end =
      form.RunCommandAndWait(std::move(*files), ConverterOf(request.action));
  return ExitCodeOf(end == CommandOutcome::End::kDone, end == CommandOutcome::End::kCancelled);
}

}  // namespace zorvane
