#include "ui/command/command.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "errors/errors.h"
#include "ui/command/command_text.h"

namespace zorvane {

Command::Command(std::vector<std::filesystem::path> paths, const Converter& converter,
                 std::chrono::milliseconds update_every)
    : paths_(std::move(paths)),
      run_files_(std::make_shared<FileKeys>()),
      converter_(converter),
      update_every_(update_every) {}

CommandProgress Command::Start() const {
  return {0, paths_.size(), paths_.empty() ? nullptr : &paths_.front(), 0};
}

Command Command::For(std::vector<std::filesystem::path> paths) const {
  Command next(std::move(paths), converter_, update_every_);
  next.run_files_ = run_files_;
  next.interrupted_ = interrupted_;
  next.hook_ = hook_;
  return next;
}

int Command::Permille(const RewriteStatus& status) const {
  // The file may have changed size since it was sized: its part of the
  // progress is scaled to the size it was given up front. Reading is the
  // first half of it, rewriting the second.
  const std::uint64_t size = status.size;
  const double part = size == 0 ? 0.0
                                : (static_cast<double>(std::min(status.read, size)) +
                                   static_cast<double>(std::min(status.done, size))) /
                                      (2.0 * static_cast<double>(size));
  const std::size_t index = status.index;
  double share = 0;
  if (total_size_ == 0) {
    share = (static_cast<double>(index) + part) / static_cast<double>(taken_.size());
  } else {
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < index && i < sizes_.size(); ++i) before += sizes_[i];
    const double current = index < sizes_.size() ? part * static_cast<double>(sizes_[index]) : 0;
    share = (static_cast<double>(before) + current) / static_cast<double>(total_size_);
  }
  return std::clamp(static_cast<int>(share * 1000), 0, 1000);
}

CommandOutcome Command::Run(const Listener& listener) {
  // Each file once in a run, whatever names reach it: rewritten again under
  // another name it would be converted twice, and in one batch its second
  // name would be refused as changed by another program.
  taken_.clear();
  std::size_t merged = 0;
  for (const std::filesystem::path& path : paths_) {
    std::error_code error;
    const FileKey key = FileKeyOf(path, error);
    // A file that cannot be looked at is kept: the rewrite says why.
    if (error || run_files_->Insert(key)) {
      taken_.push_back(path);
    } else {
      ++merged;
    }
  }
  sizes_.clear();
  total_size_ = 0;
  sizes_.reserve(taken_.size());
  for (const std::filesystem::path& path : taken_) {
    // A file that cannot be sized now weighs nothing; the rewrite itself
    // reports it if it cannot be read either.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    sizes_.push_back(error ? 0 : static_cast<std::uint64_t>(size));
    total_size_ += sizes_.back();
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point last_told{};
  bool told = false;
  int told_permille = -1;
  std::size_t current = 0;
  std::size_t furthest = 0;  // the furthest file told: a batch's saves come after it
  std::size_t saved = 0;     // files put in place, from the first
  int last_file_steps = 0;   // the steps told of the last file: the first is before it is opened
  bool ending = false;
  std::vector<std::string> notices;
  constexpr std::size_t kBoxUnencoded = 20;
  std::size_t unencoded_named = 0;
  std::size_t unencoded_files_left = 0;
  const RewriteProgress progress = [&](const RewriteStatus& status) {
    current = status.index;
    if (status.notices != nullptr) {
      saved = status.index + 1;
      notices.insert(notices.end(), status.notices->begin(), status.notices->end());
    }
    if (status.unencoded != nullptr && !status.unencoded->empty()) {
      // A folder of documents can leave hundreds of such lines, more than a
      // box can show: the first files' are named, the other files counted.
      if (unencoded_files_left == 0 &&
          (unencoded_named == 0 || unencoded_named + status.unencoded->size() <= kBoxUnencoded)) {
        notices.insert(notices.end(), status.unencoded->begin(), status.unencoded->end());
        unencoded_named += status.unencoded->size();
      } else {
        ++unencoded_files_left;
      }
    }
    if (hook_) hook_(status);
    if (interrupted_ && interrupted_()) stop_.request_stop();
    if (!listener || status.index < furthest) return;
    furthest = status.index;
    const Clock::time_point now = Clock::now();
    const int permille = Permille(status);
    const bool was_ending = ending;
    if (status.index + 1 == status.count && ++last_file_steps > 1 && status.read == status.size)
      ending = true;
    // The end is always told once, so the bar is seen full, and so is the
    // moment the run can no longer be stopped.
    const bool end = (permille == 1000 && told_permille != 1000) || ending != was_ending;
    if (told && !end && now - last_told < update_every_) return;
    told = true;
    last_told = now;
    told_permille = permille;
    listener(CommandProgress{status.index, status.count, status.path, permille, ending});
  };

  CommandOutcome outcome;
  try {
    RewriteFiles(taken_, converter_, progress, stop_.get_token());
    outcome = {CommandOutcome::End::kDone, DoneText(), taken_.size()};
  } catch (const RewriteCancelled& cancelled) {
    outcome = {CommandOutcome::End::kCancelled, CancelledText(cancelled.rewritten(), taken_.size()),
               cancelled.rewritten()};
  } catch (const RewriteError& error) {
    // The files before the failing one stay rewritten.
    outcome = {CommandOutcome::End::kFailed, ErrorBoxText(error.what()), saved};
  } catch (const std::exception& error) {
    // Not one of the rewrite's own errors: it ended the rewrite without
    // putting the files prepared in its batch in place, so they are
    // untouched too; said for the file in hand.
    outcome = {CommandOutcome::End::kFailed,
               UnexpectedErrorText(taken_[current], error.what(),
                                   saved < taken_.size() ? &taken_[saved] : nullptr),
               saved};
  }
  outcome.merged = merged;
  // What a save could not keep (an owner), and the lines encode left
  // characters above U+007F on inside a section, are told in the final box too.
  for (const std::string& notice : notices) outcome.text += "\n" + notice;
  if (unencoded_files_left > 0) {
    outcome.text += "\nほかに " + std::to_string(unencoded_files_left) +
                    " 個のファイルでも、CDATA セクションの中に ASCII でない文字が変換されずに残って"
                    "います。";
  }
  return outcome;
}

}  // namespace zorvane
