#include "ui/command/handoff.h"

#include <thread>
#include <utility>

#include "ui/command/start_request.h"

namespace zorvane {

std::optional<std::vector<std::filesystem::path>> GatherRun(
    HandOffChannel& channel, std::vector<std::filesystem::path> files, const HandOffTiming& timing,
    const std::function<void(std::chrono::milliseconds)>& sleep) {
  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < timing.attempts; ++attempt) {
    if (channel.Lead()) {
      const auto start = Clock::now();
      auto last = start;
      for (;;) {
        const auto now = Clock::now();
        const auto quiet_end = last + timing.settle;
        const auto end = std::min(quiet_end, start + timing.longest);
        if (now >= end) break;
        auto more =
            channel.Accept(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                           std::chrono::milliseconds(1));
        if (more) {
          files.insert(files.end(), more->begin(), more->end());
          last = Clock::now();
        }
      }
      // Stopped before running: whoever comes now leads a run of its own.
      channel.StopLeading();
      return RunOrder(std::move(files));
    }
    if (channel.Send(files)) return std::nullopt;
    if (sleep) {
      sleep(timing.retry_every);
    } else {
      std::this_thread::sleep_for(timing.retry_every);
    }
  }
  return RunOrder(std::move(files));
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

int RunStartRequest(const StartRequest& request, HandOffChannel* channel, const StartRun& run) {
  std::optional<std::vector<std::filesystem::path>> files = request.files;
  if (channel != nullptr) files = GatherRun(*channel, request.files);
  if (!files) return 0;
  const std::optional<CommandOutcome::End> end =
      run(std::move(*files), ConverterOf(request.action));
  if (!end) return 2;
  return ExitCodeOf(*end == CommandOutcome::End::kDone, *end == CommandOutcome::End::kCancelled);
}

}  // namespace zorvane
