#include "ui/command/command_text.h"

#include "errors/errors.h"

namespace zorvane {

std::string DoneText() { return "Done."; }

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Every byte of a character above U+007F is 0x80 or more, so the last
  // byte alone tells whether the last character's code is above U+002E.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string CancelledText(std::size_t rewritten, std::size_t chosen) {
  std::string text = "キャンセルしました。選んだ " + std::to_string(chosen) +
                     " 個のファイルのうち " + std::to_string(rewritten) + " 個を書き換えました。";
  if (rewritten < chosen) text += "残りのファイルは変更していません。";
  return text;
}

std::string UnexpectedErrorText(const std::filesystem::path& failing, std::string_view what,
                                const std::filesystem::path* first_untouched) {
  std::string text = "ファイル " + ShownPath(failing) + " の書き換え中に内部エラーが起きました (" +
                     std::string(what) + ")。";
  if (first_untouched != nullptr) {
    text += "ファイル " + ShownPath(*first_untouched) + " 以降は変更していません。";
  }
  return text;
}

std::string MergedNamesText(std::size_t merged) {
  return "渡された名前のうち " + std::to_string(merged) +
         " 個は、ほかの名前と同じファイル (リンクなど) でした。同じファイルは 1 "
         "回だけ書き換えました。";
}

std::string ProgressFileText(std::size_t index, std::size_t count) {
  return "ファイル " + std::to_string(index + 1) + " / " + std::to_string(count);
}

}  // namespace zorvane
