/*
 * Turns a program's arguments into one request: options pick the action, and the rest become file
 * paths, relative ones joined to the working folder. Help, version and the first error end the
 * reading at once. Encode and decode requests must then name at least one file, each with the
 * right ending, and leave with their list in RunOrder.
 */
#include "ui/command/start_request.h"

#include <algorithm>
#include <utility>

#include "zorvane/version.h"

namespace zorvane {
namespace {

// Copies the UTF-8 bytes out of the char8_t string; path.string() would go through the narrow code
// page on Windows, which may not hold the name.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

bool HasDocumentName(const std::filesystem::path& path) {
  const std::string name = Utf8(path.filename());
  constexpr std::string_view kEnding = ".xml.php";
  // Keeps the iterator below in range and refuses a bare ".xml.php"; "A.XML.PHP" passes, as ASCII
  // case is ignored.
  if (name.size() <= kEnding.size()) return false;
  return std::equal(kEnding.begin(), kEnding.end(), name.end() - kEnding.size(),
                    [](char a, char b) {
                      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
                      return lower(a) == lower(b);
                    });
}

StartRequest Refused(std::string why) {
  StartRequest request;
  request.action = StartRequest::Action::kRefused;
  request.message = std::move(why) + "\n\n" + StartUsageText();
  return request;
}

}  // namespace

std::string StartUsageText() {
  return "使い方 / Usage:\n"
         "  zorvane [FILE...]\n"
         "  zorvane --encode FILE...   (数値参照文字へエンコード / encode)\n"
         "  zorvane --decode FILE...   (数値参照文字をデコード / decode)\n"
         "  zorvane --help\n"
         "  zorvane --version\n"
         "FILE: *.xml.php";
}

StartRequest ReadStartRequest(const std::vector<std::filesystem::path>& arguments,
                              const std::filesystem::path& working_folder) {
  StartRequest request;
  bool options_end = false;
  for (const std::filesystem::path& argument : arguments) {
    // A lone "-" counts as a path, and so does whatever follows "--".
    const std::string text = Utf8(argument);
    // "/?" is the one Windows-style option: every other "/..." is a path.
    const bool option = !options_end && ((text.size() > 1 && text[0] == '-') || text == "/?");
    if (!option) {
      request.files.push_back(argument.is_absolute() ? argument : working_folder / argument);
      continue;
    }
    if (text == "--") {
      options_end = true;
    } else if (text == "--encode" || text == "--decode") {
      const auto action =
          text == "--encode" ? StartRequest::Action::kEncode : StartRequest::Action::kDecode;
      // kWindow stands for no verb so far, so repeating the same verb is accepted.
      if (request.action != StartRequest::Action::kWindow && request.action != action) {
        return Refused(
            "--encode と --decode は一緒に使えません。 / --encode and --decode "
            "cannot be used together.");
      }
      request.action = action;
    } else if (text == "--help" || text == "-h" || text == "/?") {
      // Drops the files and verb read before it: "--encode a.xml.php --help" yields the help text
      // alone.
      request = {};
      request.action = StartRequest::Action::kHelp;
      request.message = StartUsageText();
      return request;
    } else if (text == "--version") {
      request = {};
      request.action = StartRequest::Action::kVersion;
      request.message = "Zorvane " ZORVANE_VERSION;
      return request;
    } else {
      return Refused("不明なオプションです / Unknown option: " + text);
    }
  }
  // Without a verb the list may be empty, and it keeps its given order, duplicates and unchecked
  // names.
  if (request.action == StartRequest::Action::kWindow) return request;
  if (request.files.empty()) {
    return Refused("ファイルが指定されていません。 / No file was given.");
  }
  for (const std::filesystem::path& file : request.files) {
    if (!HasDocumentName(file)) {
      return Refused("*.xml.php ではないファイルです / Not a *.xml.php file: " + Utf8(file));
    }
  }
  request.files = RunOrder(std::move(request.files));
  return request;
}

const Converter& ConverterOf(StartRequest::Action action) {
  return action == StartRequest::Action::kDecode ? kDecodeNumericRefs : kEncodeNumericRefs;
}

// Normalising first makes "x/../a.xml.php" equal to "a.xml.php"; sorting then puts equal paths
// side by side, as std::unique needs. The disk is not consulted, so a symbolic link and its target
// both stay.
std::vector<std::filesystem::path> RunOrder(std::vector<std::filesystem::path> files) {
  for (auto& file : files) file = file.lexically_normal();
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// `done` wins over `cancelled`: both true gives 0.
int ExitCodeOf(bool done, bool cancelled) { return done ? 0 : cancelled ? 1 : 2; }

std::string StartFilesRefusedText() {
  return "渡されたファイルに、見つからないものか *.xml.php ではないものがあります。何も書き換えて"
         "いません。\nSome of the files given are missing or not *.xml.php files; nothing was "
         "rewritten";
}

std::string WaitingTitle(std::size_t count) {
  return std::to_string(count) + " 件待機中 - Zorvane";
}

}  // namespace zorvane
