/*
 * Decides which process runs a selection's files and carries that run through. RunStartRequest
 * gets its files from GatherRun; a process that leads then passes a LaterFiles to its run, stops
 * it afterwards and runs whatever is left in it. PackFiles and UnpackFiles are the two ends of one
 * message format, and HandOffName builds a channel name from a restricted set of characters.
 */
#include "ui/command/handoff.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "ui/command/later_files.h"
#include "ui/command/start_request.h"

namespace zorvane {

std::optional<GatheredRun> GatherRun(HandOffChannel& channel,
                                     std::vector<std::filesystem::path> files,
                                     const HandOffTiming& timing,
                                     const std::function<void(std::chrono::milliseconds)>& sleep) {
  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < timing.attempts; ++attempt) {
    if (channel.Lead()) {
      const auto start = Clock::now();
      auto last = start;
      for (;;) {
        const auto now = Clock::now();
        const auto quiet_end = last + timing.settle;
        // With the default timing, files taken at 300 ms move the end to 800 ms; senders coming
        // every 400 ms would keep moving it, until start + 5000 ms caps it.
        const auto end = std::min(quiet_end, start + timing.longest);
        if (now >= end) break;
        // The cast rounds down, so without the extra millisecond a remainder under 1 ms would
        // become a zero timeout and the loop would spin.
        auto more =
            channel.Accept(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                           std::chrono::milliseconds(1));
        if (more) {
          files.insert(files.end(), more->begin(), more->end());
          last = Clock::now();
        }
      }
      return GatheredRun{RunOrder(std::move(files)), true};
    }
    // After a failed Send the next attempt starts with Lead again, so this process can take over
    // once the former leader has stopped.
    if (channel.Send(files)) return std::nullopt;
    if (sleep) {
      sleep(timing.retry_every);
    } else {
      std::this_thread::sleep_for(timing.retry_every);
    }
  }
  return GatheredRun{RunOrder(std::move(files)), false};
}

std::string PackFiles(const std::vector<std::filesystem::path>& files) {
  std::string bytes;
  for (const std::filesystem::path& file : files) {
    const std::u8string text = file.u8string();
    bytes.append(text.begin(), text.end());
    bytes.push_back('\0');
  }
  bytes.push_back('\0');
  return bytes;
}

std::optional<std::vector<std::filesystem::path>> UnpackFiles(std::string_view bytes) {
  std::vector<std::filesystem::path> files;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    // An empty entry is the end mark only as the very last byte: path, NUL, NUL gives one path,
    // while path, NUL finds no further NUL and counts as not yet whole.
    if (end == at) return end + 1 == bytes.size() ? std::optional(std::move(files)) : std::nullopt;
    const std::string_view text = bytes.substr(at, end - at);
    std::filesystem::path file(std::u8string(text.begin(), text.end()));
    if (!file.is_absolute()) return std::nullopt;
    files.push_back(std::move(file));
    at = end + 1;
  }
}

std::string HandOffName(std::string_view verb, std::string_view user) {
  std::string name = "Zorvane-";
  name += verb;
  name += '-';
  for (char c : user) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      name.push_back(c);
    }
  }
  return name;
}

namespace {

int ExitCodeOfRun(const std::optional<CommandOutcome::End>& end) {
  if (!end) return 2;
  return ExitCodeOf(*end == CommandOutcome::End::kDone, *end == CommandOutcome::End::kCancelled);
}

}  // namespace

int RunStartRequest(const StartRequest& request, HandOffChannel* channel, const StartRun& run) {
  const Converter& converter = ConverterOf(request.action);
  if (channel == nullptr) return ExitCodeOfRun(run(request.files, converter, nullptr));
  std::optional<GatheredRun> gathered = GatherRun(*channel, request.files);
  if (!gathered) return 0;
  if (!gathered->leading) return ExitCodeOfRun(run(std::move(gathered->files), converter, nullptr));
  LaterFiles later(*channel);
  int code = ExitCodeOfRun(run(std::move(gathered->files), converter, &later));
  // Files taken as the box was closed, or after an outcome they could not
  // join, were promised a run.
  later.Stop();
  if (std::vector<std::filesystem::path> left = later.Take(); !left.empty()) {
    // The larger code is the worse one: a cancelled first run (1) and a failed second (2) give 2.
    code = std::max(code, ExitCodeOfRun(run(std::move(left), converter, nullptr)));
  }
  return code;
}

}  // namespace zorvane
