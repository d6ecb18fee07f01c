#include "cli/git_setup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/git_command.h"
#include "cli/path_text.h"
#include "cli/run.h"
#include "cli/standard_streams.h"
#include "errors/errors.h"

namespace zorvane {
namespace fs = std::filesystem;
namespace {

struct Setting {
  std::string_view key;
  std::string_view value;
};

// The program is named, not given by its path, so that the configuration
// holds wherever it is installed (on Windows the MSI puts it on the PATH).
constexpr Setting kSettings[] = {
    {"filter.zorvane.process", "zorvane-cli git-filter"},
    // For git before 2.11, which has no long-running filters.
    {"filter.zorvane.clean", "zorvane-cli encode -"},
    {"filter.zorvane.smudge", "zorvane-cli decode -"},
    // A file the filter refuses is then refused by git, not stored as it is.
    {"filter.zorvane.required", "true"},
    {"diff.zorvane.textconv", "zorvane-cli decode --stdout"},
};
constexpr std::string_view kSections[] = {"filter.zorvane", "diff.zorvane"};
constexpr std::string_view kAttributesLine = "*.xml.php filter=zorvane diff=zorvane -text";

void Say(const std::string& line) { WriteStandardOutput(line + "\n"); }

// `text` without the line end git prints after a value.
std::string Chomped(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

fs::path WorkTreeTop() {
  const GitOutput top = RunGit({"rev-parse", "--show-toplevel"});
  if (top.status != 0 || Chomped(top.out).empty()) {
    throw std::runtime_error(
        "git のリポジトリの作業ツリーの中ではありません。リポジトリの中で実行するか、"
        "--global でこのユーザーの設定にしてください");
  }
  return PathFromText(Chomped(top.out));
}

// Runs git config and fails with its status, as git's own message is shown.
void Config(const std::string& scope, std::vector<std::string> args) {
  args.insert(args.begin(), {"config", scope});
  if (const GitOutput result = RunGit(args); result.status != 0) {
    throw std::runtime_error("git config が失敗しました (終了ステータス " +
                             std::to_string(result.status) + ")");
  }
}

// The lines of `path` without their line ends; none when it does not exist.
std::vector<std::string> ReadLines(const fs::path& path, bool& ends_with_line_end) {
  std::vector<std::string> lines;
  ends_with_line_end = true;
  std::error_code ec;
  if (!fs::exists(path, ec)) return lines;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !in.is_open()) {
    throw std::runtime_error("ファイル " + ShownPath(path) + " を読めません");
  }
  ends_with_line_end = text.empty() || text.ends_with('\n');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Whether `line` is ours, whatever its line end and trailing blanks.
bool IsOurLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line == kAttributesLine;
}

void WriteFile(const fs::path& path, const std::string& text, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("ファイル " + ShownPath(path) + " に書き込めません");
}

bool AddAttributes(const fs::path& top) {
  const fs::path path = top / ".gitattributes";
  bool ends_with_line_end = true;
  for (const std::string& line : ReadLines(path, ends_with_line_end)) {
    if (IsOurLine(line)) return false;
  }
  WriteFile(path, (ends_with_line_end ? "" : "\n") + std::string(kAttributesLine) + "\n",
            std::ios::app);
  Say(PathText(path) + " に追加しました: " + std::string(kAttributesLine));
  return true;
}

bool RemoveAttributes(const fs::path& top) {
  const fs::path path = top / ".gitattributes";
  bool ends_with_line_end = true;
  const std::vector<std::string> lines = ReadLines(path, ends_with_line_end);
  std::string kept;
  bool removed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsOurLine(lines[i])) {
      removed = true;
      continue;
    }
    kept += lines[i];
    if (i + 1 < lines.size() || ends_with_line_end) kept += '\n';
  }
  if (!removed) return false;
  // A file that held only our line was made by the set-up.
  if (kept.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw std::runtime_error("ファイル " + ShownPath(path) + " を削除できません");
  } else {
    WriteFile(path, kept, std::ios::trunc);
  }
  Say(PathText(path) + " から削除しました: " + std::string(kAttributesLine));
  return true;
}

bool Configure(const std::string& scope) {
  bool changed = false;
  for (const Setting& setting : kSettings) {
    const std::string key(setting.key);
    const std::string value(setting.value);
    const GitOutput current = RunGit({"config", scope, "--get", key});
    const std::string old = Chomped(current.out);
    if (current.status == 0 && old == value) continue;
    // --replace-all: a key given several times becomes this one value.
    Config(scope, {"--replace-all", key, value});
    std::string said = current.status == 0 ? "変更しました: " : "設定しました: ";
    said.append(key).append(" = ").append(value);
    if (current.status == 0) said.append(" (これまでは ").append(old).append(")");
    Say(said);
    changed = true;
  }
  return changed;
}

bool Unconfigure(const std::string& scope) {
  bool changed = false;
  for (const std::string_view section : kSections) {
    const std::string prefix = std::string(section) + ".";
    // "key value" lines, the keys as git spells them (in lower case).
    const GitOutput present = RunGit({"config", scope, "--get-regexp", "^" + prefix});
    if (present.status != 0) continue;
    std::vector<std::string> ours;
    bool others = false;
    for (std::size_t start = 0; start < present.out.size();) {
      std::size_t end = present.out.find('\n', start);
      if (end == std::string::npos) end = present.out.size();
      const std::string key = present.out.substr(start, present.out.find(' ', start) - start);
      start = end + 1;
      if (std::ranges::any_of(kSettings, [&](const Setting& s) { return s.key == key; })) {
        if (std::ranges::find(ours, key) == ours.end()) ours.push_back(key);
      } else {
        others = true;
      }
    }
    if (others) {
      // Keys of the user's own stay, and with them the section.
      for (const std::string& key : ours) Config(scope, {"--unset-all", key});
    } else {
      // The whole section, its header too, which unsetting the keys can leave.
      Config(scope, {"--remove-section", std::string(section)});
    }
    for (const std::string& key : ours) Say("削除しました: " + key);
    changed = changed || !ours.empty();
  }
  return changed;
}

}  // namespace

int RunGitSetup(const GitSetupOptions& options) {
  const std::string scope = options.global ? "--global" : "--local";
  // Outside a repository nothing is touched, the user's configuration neither.
  const fs::path top = options.global ? fs::path() : WorkTreeTop();
  bool changed = false;
  if (options.remove) {
    changed = Unconfigure(scope);
    if (!options.global) changed = RemoveAttributes(top) || changed;
    if (!changed) Say("Zorvane の git 設定はありません。何も変更していません。");
    return kExitSuccess;
  }
  changed = Configure(scope);
  if (!options.global) changed = AddAttributes(top) || changed;
  if (!changed) Say("設定済みです。何も変更していません。");
  if (options.global) {
    Say("このユーザーの git 設定に書きました。ファイルを変換するリポジトリには .gitattributes "
        "の行 \"" +
        std::string(kAttributesLine) + "\" が要ります (リポジトリの中で git-setup で追加します)。");
  }
  return kExitSuccess;
}

}  // namespace zorvane
