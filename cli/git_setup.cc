#include "cli/git_setup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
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
  /// A command run through git's shell, which names the program, the PATH
  /// and what to do when zorvane-cli is not on it (rather than git's "not
  /// found" and "the remote end hung up").
  bool checked = true;
};

// The program is named, not given by its path, so that the configuration
// holds wherever it is installed (on Windows the MSI puts it on the PATH).
constexpr Setting kSettings[] = {
    {"filter.zorvane.process", "zorvane-cli git-filter"},
    // For git before 2.11, which has no long-running filters.
    {"filter.zorvane.clean", "zorvane-cli git-encode -"},
    {"filter.zorvane.smudge", "zorvane-cli decode -"},
    // A file the filter refuses is then refused by git, not stored as it is.
    {"filter.zorvane.required", "true", false},
    // Where the filter is set, git hands the textconv each side as it checks
    // it out, that is decoded: it is shown as it is, so that what is stored
    // double-encoded shows so. git's shell has cat everywhere (Git for
    // Windows too): a process far lighter than zorvane-cli, one per file
    // and side on a first look.
    {"diff.zorvane-decoded.textconv", "cat", false},
    // Without the filter (diff=zorvane alone), the textconv decodes.
    {"diff.zorvane.textconv", "zorvane-cli decode --stdout"},
    // Each blob's text is made once, kept in refs/notes/textconv/: history
    // diffs then run at git's own speed.
    {"diff.zorvane-decoded.cachetextconv", "true", false},
    {"diff.zorvane.cachetextconv", "true", false},
};
constexpr std::string_view kSections[] = {"filter.zorvane", "diff.zorvane-decoded", "diff.zorvane"};

// The shell's words in front of a checked command.
constexpr std::string_view kProgramCheck =
    "command -v zorvane-cli >/dev/null 2>&1 || { echo \"zorvane-cli: *.xml.php を変換する "
    "zorvane-cli が PATH ($PATH) にありません。Zorvane をインストールしてください (Windows は "
    "MSI、Debian は .deb。どちらも zorvane-cli を PATH に入れます)。\" >&2; exit 127; }; exec ";

// The attributes of the line git-setup writes, and those it wrote before.
constexpr std::string_view kFilterAttribute = "filter=zorvane";
constexpr std::string_view kAttributes[] = {kFilterAttribute, "diff=zorvane-decoded", "-text",
                                            "whitespace=cr-at-eol"};
constexpr std::string_view kEarlierAttributes[] = {"diff=zorvane"};
constexpr std::string_view kPattern = "*.xml.php";

// A value as said to the user: the command, without the check in front.
std::string Shown(std::string_view value) {
  if (value.starts_with(kProgramCheck)) value.remove_prefix(kProgramCheck.size());
  return std::string(value);
}

std::string Value(const Setting& setting) {
  return setting.checked ? std::string(kProgramCheck).append(setting.value)
                         : std::string(setting.value);
}

void Say(const std::string& line) { WriteStandardOutput(line + "\n"); }

// `text` without the line end git prints after a value.
std::string Chomped(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The top of the work tree the current folder is in; empty outside one.
fs::path WorkTreeTopIfAny() {
  const GitOutput top = RunGit({"rev-parse", "--show-toplevel"}, /*quiet=*/true);
  if (top.status != 0 || Chomped(top.out).empty()) return {};
  return PathFromText(Chomped(top.out));
}

fs::path WorkTreeTop() {
  fs::path top = WorkTreeTopIfAny();
  if (top.empty()) {
    throw std::runtime_error(
        "git のリポジトリの作業ツリーの中ではありません。リポジトリの中で実行するか、"
        "--global でこのユーザーの設定にしてください");
  }
  return top;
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

// The words of an attributes line: its pattern, then its attributes.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = line.find_first_not_of(" \t\r", start)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.emplace_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

// Whether `line` gives files our filter: then it is the line git-setup
// keeps up to date, whatever its pattern and the order of its attributes.
bool IsOurLine(const std::vector<std::string>& words) {
  return words.size() > 1 && !words.front().starts_with('#') &&
         std::ranges::find(words, kFilterAttribute) != words.end();
}

// The attribute's name, without its value or its "-" or "!".
std::string_view AttributeName(std::string_view word) {
  if (word.starts_with('-') || word.starts_with('!')) word.remove_prefix(1);
  return word.substr(0, word.find('='));
}

bool IsOurs(std::string_view word) {
  return std::ranges::find(kAttributes, word) != std::end(kAttributes) ||
         std::ranges::find(kEarlierAttributes, word) != std::end(kEarlierAttributes);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line.append(line.empty() ? "" : " ").append(word);
  return line;
}

// Our line with the pattern of `words` and the attributes of the user's
// that we set none of.
std::vector<std::string> UpToDate(const std::vector<std::string>& words) {
  std::vector<std::string> wanted{words.front()};
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view name = AttributeName(words[i]);
    if (std::ranges::none_of(kAttributes,
                             [&](std::string_view a) { return AttributeName(a) == name; })) {
      wanted.push_back(words[i]);
    }
  }
  wanted.insert(wanted.end(), std::begin(kAttributes), std::end(kAttributes));
  return wanted;
}

bool SameAttributes(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  return a == b;
}

void WriteFile(const fs::path& path, const std::string& text, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("ファイル " + ShownPath(path) + " に書き込めません");
}

// `lines` joined again, the last with a line end when it had one.
std::string Text(const std::vector<std::string>& lines, bool ends_with_line_end) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || ends_with_line_end) text += '\n';
  }
  return text;
}

// Keeps `line`'s own line end (CR LF in a file written on Windows).
std::string WithLineEnd(std::string_view line, std::string text) {
  if (line.ends_with('\r')) text += '\r';
  return text;
}

bool AddAttributes(const fs::path& top) {
  const fs::path path = top / ".gitattributes";
  bool ends_with_line_end = true;
  std::vector<std::string> lines = ReadLines(path, ends_with_line_end);
  bool ours = false;
  bool changed = false;
  for (std::string& line : lines) {
    const std::vector<std::string> words = Words(line);
    if (!IsOurLine(words)) continue;
    ours = true;
    // A line of ours keeps its pattern, narrower than ours as it may be.
    const std::vector<std::string> wanted = UpToDate(words);
    if (SameAttributes(words, wanted)) continue;
    line = WithLineEnd(line, Joined(wanted));
    Say(PathText(path) + " の行を更新しました: " + Joined(wanted) + " (これまでは " +
        Joined(words) + ")");
    changed = true;
  }
  if (changed) WriteFile(path, Text(lines, ends_with_line_end), std::ios::trunc);
  if (ours) return changed;
  std::vector<std::string> line{std::string(kPattern)};
  line.insert(line.end(), std::begin(kAttributes), std::end(kAttributes));
  WriteFile(path, (ends_with_line_end ? "" : "\n") + Joined(line) + "\n", std::ios::app);
  Say(PathText(path) + " に追加しました: " + Joined(line));
  return true;
}

bool RemoveAttributes(const fs::path& top) {
  const fs::path path = top / ".gitattributes";
  bool ends_with_line_end = true;
  const std::vector<std::string> lines = ReadLines(path, ends_with_line_end);
  std::vector<std::string> kept;
  bool removed = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> words = Words(line);
    if (!IsOurLine(words)) {
      kept.push_back(line);
      continue;
    }
    removed = true;
    // The user's own attributes on the line stay.
    std::vector<std::string> rest;
    for (const std::string& word : words) {
      if (!IsOurs(word)) rest.push_back(word);
    }
    if (rest.size() > 1) kept.push_back(WithLineEnd(line, Joined(rest)));
    Say(PathText(path) + " から削除しました: " + Joined(words));
  }
  if (!removed) return false;
  const std::string text = Text(kept, ends_with_line_end);
  // A file that held only our line was made by the set-up.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw std::runtime_error("ファイル " + ShownPath(path) + " を削除できません");
  } else {
    WriteFile(path, text, std::ios::trunc);
  }
  return true;
}

bool Configure(const std::string& scope) {
  bool changed = false;
  for (const Setting& setting : kSettings) {
    const std::string key(setting.key);
    const std::string value = Value(setting);
    const GitOutput current = RunGit({"config", scope, "--get", key});
    const std::string old = Chomped(current.out);
    if (current.status == 0 && old == value) continue;
    // --replace-all: a key given several times becomes this one value.
    Config(scope, {"--replace-all", key, value});
    std::string said = current.status == 0 ? "変更しました: " : "設定しました: ";
    said.append(key).append(" = ").append(Shown(value));
    if (current.status == 0) said.append(" (これまでは ").append(Shown(old)).append(")");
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

struct IndexFile {
  std::string path;  ///< as git lists it, relative to the top of the work tree
  std::string oid;   ///< its blob in the index
};

// The files of the index, out of conflict, that the attributes give our
// filter and that the work tree holds as regular files.
std::vector<IndexFile> FilteredFiles(const fs::path& top) {
  const GitOutput listed =
      RunGit({"-C", PathText(top), "ls-files", "-s", "-z", "--", ":(attr:filter=zorvane)"});
  if (listed.status != 0) {
    throw std::runtime_error("git ls-files が失敗しました (終了ステータス " +
                             std::to_string(listed.status) + ")");
  }
  std::vector<IndexFile> files;
  for (std::size_t start = 0; start < listed.out.size();) {
    std::size_t end = listed.out.find('\0', start);
    if (end == std::string::npos) end = listed.out.size();
    // "MODE OID STAGE\tPATH"
    const std::string record = listed.out.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string> words = Words(record.substr(0, record.find('\t')));
    const std::size_t tab = record.find('\t');
    if (words.size() != 3 || tab == std::string::npos || words[2] != "0" ||
        (!words[0].starts_with("1006") && !words[0].starts_with("1007"))) {
      continue;
    }
    std::string path = record.substr(tab + 1);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(top / PathFromText(path), ec))) continue;
    files.push_back({std::move(path), words[1]});
  }
  return files;
}

// Runs git with `head` and then as many of `paths` at once as a command line
// safely holds, calling `each` with each batch and git's output.
void InBatches(const std::vector<std::string>& head, const std::vector<std::string>& paths,
               const std::function<void(std::span<const std::string>, const GitOutput&)>& each) {
  constexpr std::size_t kLineLimit = 8000;  // far below Windows' 32,767 characters
  std::size_t first = 0;
  while (first < paths.size()) {
    std::vector<std::string> args = head;
    std::size_t length = 0;
    std::size_t last = first;
    while (last < paths.size() && (last == first || length + paths[last].size() < kLineLimit)) {
      length += paths[last].size() + 3;
      args.push_back(paths[last++]);
    }
    each(std::span(paths).subspan(first, last - first), RunGit(args));
    first = last;
  }
}

// The files of `files` whose work-tree content, cleaned by the filter or
// taken as it is, is their blob in the index.
std::vector<std::string> AsStored(const fs::path& top, const std::vector<IndexFile>& files,
                                  bool cleaned) {
  std::vector<std::string> head{"-C", PathText(top), "hash-object"};
  if (!cleaned) head.emplace_back("--no-filters");
  head.emplace_back("--");
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const IndexFile& file : files) paths.push_back(file.path);
  std::vector<std::string> same;
  std::size_t at = 0;
  InBatches(head, paths, [&](std::span<const std::string> batch, const GitOutput& result) {
    // A file the filter refuses fails the batch: those files count as changed.
    if (result.status == 0) {
      std::size_t start = 0;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::size_t end = result.out.find('\n', start);
        if (end == std::string::npos) break;
        if (result.out.compare(start, end - start, files[at + i].oid) == 0) {
          same.push_back(batch[i]);
        }
        start = end + 1;
      }
    }
    at += batch.size();
  });
  return same;
}

// Checks `paths` out again, each removed first (a checkout passes over a
// file whose size and time the index has), so that the filter as now set
// applies; returns how many were. Only files whose content is in the index
// are given, so nothing is lost.
std::size_t CheckOutAgain(const fs::path& top, const std::vector<std::string>& paths) {
  std::vector<std::string> removed;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::remove(top / PathFromText(path), ec)) removed.push_back(path);
  }
  bool failed = false;
  InBatches({"--literal-pathspecs", "-C", PathText(top), "checkout", "-q", "--"}, removed,
            [&](std::span<const std::string>, const GitOutput& result) {
              failed = failed || result.status != 0;
            });
  if (failed) {
    throw std::runtime_error(
        "git checkout が失敗しました。ファイルの内容は git にあります。原因を取り除いてから "
        "git checkout -- . で作業ツリーに戻してください");
  }
  return removed.size();
}

// The first few of `paths`, to name them in a message.
std::string Some(const std::vector<std::string>& paths) {
  constexpr std::size_t kShown = 5;
  std::string names;
  for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) {
    names.append(i == 0 ? "" : ", ").append(QuotedForTerminal(paths[i]));
  }
  if (paths.size() > kShown) names.append(", ...");
  return names;
}

// Whether the file holds a '&', without which decoding changes nothing.
bool HoldsReference(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::find(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '&') !=
         std::istreambuf_iterator<char>();
}

// After the set-up: the files checked out before it hold the stored
// (encoded) form, which git would not check out again by itself; the next
// git add would keep them so, and translators would see them encoded.
bool DecodeWorkTree(const fs::path& top) {
  std::vector<IndexFile> files = FilteredFiles(top);
  std::erase_if(files,
                [&](const IndexFile& f) { return !HoldsReference(top / PathFromText(f.path)); });
  const std::size_t count = CheckOutAgain(top, AsStored(top, files, /*cleaned=*/false));
  if (count == 0) return false;
  Say("作業ツリーの *.xml.php " + std::to_string(count) +
      " 個を decode した形でチェックアウトし直しました (これまでは格納された encode "
      "した形でした)。");
  return true;
}

// Which files to check out again once the filter is gone: those the filter
// would store unchanged. The others are named: they hold changes, decoded.
std::vector<std::string> StoredAsTheyStand(const fs::path& top) {
  const std::vector<IndexFile> files = FilteredFiles(top);
  std::vector<std::string> same = AsStored(top, files, /*cleaned=*/true);
  if (same.size() < files.size()) {
    // `same` lists its files in the order of `files`.
    std::vector<std::string> changed;
    std::size_t next = 0;
    for (const IndexFile& file : files) {
      if (next < same.size() && same[next] == file.path) {
        ++next;
      } else {
        changed.push_back(file.path);
      }
    }
    Say("作業ツリーで変更されている *.xml.php " + std::to_string(changed.size()) +
        " 個は decode した形のまま残します。コミットする前に zorvane-cli encode で encode "
        "してください: " +
        Some(changed));
  }
  return same;
}

}  // namespace

int RunGitSetup(const GitSetupOptions& options) {
  const std::string scope = options.global ? "--global" : "--local";
  // Outside a repository nothing is touched, the user's configuration neither.
  const fs::path top = options.global ? WorkTreeTopIfAny() : WorkTreeTop();
  bool changed = false;
  if (options.remove) {
    const std::vector<std::string> stored =
        top.empty() ? std::vector<std::string>() : StoredAsTheyStand(top);
    changed = Unconfigure(scope);
    if (!options.global) changed = RemoveAttributes(top) || changed;
    if (const std::size_t count = CheckOutAgain(top, stored); count > 0) {
      Say("作業ツリーの *.xml.php " + std::to_string(count) +
          " 個を格納された形 (encode した形) でチェックアウトし直しました。");
      changed = true;
    }
    if (!changed) Say("Zorvane の git 設定はありません。何も変更していません。");
    return kExitSuccess;
  }
  changed = Configure(scope);
  if (!options.global) changed = AddAttributes(top) || changed;
  if (!top.empty()) changed = DecodeWorkTree(top) || changed;
  if (!changed) Say("設定済みです。何も変更していません。");
  if (options.global) {
    Say("このユーザーの git 設定に書きました。ファイルを変換するリポジトリには .gitattributes "
        "の行 \"" +
        std::string(kPattern) +
        " filter=zorvane diff=zorvane-decoded -text whitespace=cr-at-eol\" "
        "が要ります (リポジトリの中で git-setup で追加します)。");
  }
  return kExitSuccess;
}

}  // namespace zorvane
