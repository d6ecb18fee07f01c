#include "ui/command/command_text.h"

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

std::string ProgressFileText(std::size_t index, std::size_t count) {
  return "ファイル " + std::to_string(index + 1) + " / " + std::to_string(count);
}

}  // namespace zorvane
