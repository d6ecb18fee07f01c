#include "cli/run.h"

#include <cstdio>
#include <filesystem>

#include "cli/check.h"
#include "cli/collect_paths.h"
#include "cli/progress_line.h"
#include "cli/standard_streams.h"
#include "rewrite/rewrite.h"

namespace zorvane {
namespace {

int RunOnStandardStreams(Command command, bool check) {
  const StandardInputBytes input;
  const std::string_view bytes = input.view();
  if (check) {
    if (IsInForm(bytes, command, kStandardInputName)) return kExitSuccess;
    WriteStandardOutput("-\n");
    return kExitCheckFound;
  }
  // Streamed: the output is written piece by piece as it is made, never held whole.
  RewriteDocumentTo(bytes, ConverterFor(command), kStandardInputName, WriteStandardOutput);
  return kExitSuccess;
}

}  // namespace

int Run(const RunOptions& options) {
  if (options.paths.size() == 1 && options.paths[0] == "-") {
    return RunOnStandardStreams(options.command, options.check);
  }
  const std::vector<std::filesystem::path> paths = CollectPaths(options.paths);
  ProgressLine progress_line(paths.size());
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    if (status.done == 0 && status.size == 0)
      progress_line.Show(status.index, status.count, *status.path);
  };
  if (!options.check) {
    RewriteFiles(paths, ConverterFor(options.command), progress);
    return kExitSuccess;
  }
  const std::size_t found = CheckFiles(
      paths, options.command,
      [&](const std::filesystem::path& path) {
        // The progress line shares the terminal with standard output.
        progress_line.Clear();
        WriteStandardOutput(PathText(path) + "\n");
      },
      progress);
  return found > 0 ? kExitCheckFound : kExitSuccess;
}

}  // namespace zorvane
