/*
 * Builds the Japanese messages for command-line mistakes: parser errors, unknown commands and
 * arguments mistaken for options. UsageErrorText tries its cases from top to bottom and returns at
 * the first that fits, so their order matters. Text that fits no case is quoted whole in a general
 * message.
 */
#include "cli/usage_text.h"

#include <string>

#include "cli/run.h"
#include "rewrite/rewrite.h"

namespace zorvane {
namespace {

// "--jobs: text" as the option's name and the text, or empty when the text
// names no option.
std::pair<std::string_view, std::string_view> OptionAndDetail(std::string_view text) {
  const std::size_t colon = text.find(": ");
  // Both views point into the caller's text. "--jobs: bad" gives "--jobs" and "bad"; "PATH: bad"
  // lacks the leading dash, so it comes back whole as the detail.
  if (!text.starts_with("-") || colon == std::string_view::npos) return {{}, text};
  return {text.substr(0, colon), text.substr(colon + 2)};
}

}  // namespace

std::string UsageErrorText(std::string_view kind, std::string_view text) {
  const auto [option, detail] = OptionAndDetail(text);
  // A RequiredError with any other wording falls through to the cases below.
  if (kind == "RequiredError") {
    if (text.starts_with("A subcommand")) return "コマンド (encode、decode、git-filter、git-setup のどれか) を指定してください。";
    if (text.starts_with("PATH")) return "ファイルかフォルダー (PATH) を指定してください。";
  }
  // The parser names this kind after the subcommand it was found in.
  if (kind == "ExtrasError" || text.starts_with("The following argument")) {
    const std::size_t colon = text.find(": ");
    return "余計な引数があります: " +
           std::string(colon == std::string_view::npos ? text : text.substr(colon + 2));
  }
  // Stands before the tests on kind, so that a missing value and a malformed one both get the
  // message with the accepted range.
  if (option == "-j,--jobs" || option == "--jobs" || option == "-j") {
    return "-j/--jobs には 1 から " + std::to_string(kMaxJobs) + " までの数を指定してください (" +
           std::string(detail) + ")。";
  }
  if (kind == "ArgumentMismatch" && !option.empty())
    return std::string(option) + " に値がありません (" + std::string(detail) + ")。";
  if ((kind == "ValidationError" || kind == "ConversionError") && !option.empty())
    return std::string(option) + " の値が正しくありません (" + std::string(detail) + ")。";
  return "引数が正しくありません (" + std::string(text) + ")。";
}

std::string UnknownCommandText(std::string_view name) {
  return "コマンド \"" + std::string(name) + "\" はありません (encode、decode、git-filter、git-setup のどれか)。";
}

std::string PathLikeOptionText(std::string_view option, std::string_view command) {
  return "\"" + std::string(option) +
         "\" はオプションとして読まれます。\"--\" から後はオプションになりません: " +
         std::string(kProgramName) + " " + std::string(command) + " -- " + std::string(option);
}

}  // namespace zorvane
