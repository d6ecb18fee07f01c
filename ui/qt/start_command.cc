#include "ui/qt/start_command.h"

#include <QEventLoop>

#include "ui/qt/Unit1.h"

namespace zorvane {

int RunStartCommand(const StartRequest& request, HandOffChannel* channel, CommandPacing pacing) {
  std::optional<std::vector<std::filesystem::path>> files = request.files;
  if (channel != nullptr) files = GatherRun(*channel, request.files);
  if (!files) return 0;
  // The boxes and the progress window need a parent; the form stays hidden.
  TForm1 form;
  form.SetProgressPacing(pacing);
  // The command runs beside the form: its events until its box is closed.
  QEventLoop loop;
  std::optional<CommandOutcome::End> end;
  QObject::connect(&form, &TForm1::commandFinished, &loop, [&](CommandOutcome::End how) {
    end = how;
    loop.quit();
  });
  if (!form.RunCommand(std::move(*files), ConverterOf(request.action))) return 2;
  loop.exec();
  if (!end) return 2;
  return ExitCodeOf(*end == CommandOutcome::End::kDone, *end == CommandOutcome::End::kCancelled);
}

}  // namespace zorvane
