#include "cli/git_filter.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/run.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"

namespace zorvane {
namespace {

constexpr std::string_view kCapabilities[] = {"clean", "smudge"};

// The value of "key=value" among `lines`, if there.
std::optional<std::string> ValueOf(const std::vector<std::string>& lines, std::string_view key) {
  for (const std::string& line : lines) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

void Handshake(PacketReader& reader, const SendBytes& send) {
  const std::vector<std::string> welcome = reader.NextList();
  if (welcome.empty() || welcome.front() != "git-filter-client") {
    throw ProtocolError(
        "git-filter は git の filter.<driver>.process から起動するものです "
        "(\"git-filter-client\" で始まる入力ではありません)");
  }
  if (std::ranges::find(welcome, std::string("version=2")) == welcome.end()) {
    throw ProtocolError("git が filter プロトコルのバージョン 2 を示しません");
  }
  PacketWriter writer;
  writer.Text("git-filter-server");
  writer.Text("version=2");
  writer.Flush();
  send(writer.bytes());

  // Capabilities that git offers and we have not are left out of the answer.
  const std::vector<std::string> offered = reader.NextList();
  writer.bytes().clear();
  for (const std::string_view capability : kCapabilities) {
    if (std::ranges::find(offered, "capability=" + std::string(capability)) != offered.end()) {
      writer.Text("capability=" + std::string(capability));
    }
  }
  writer.Flush();
  send(writer.bytes());
}

// The rewrite of `content`, or nullopt, told on standard error, when it
// cannot be made. `unencoded` watches it.
std::optional<std::string> Converted(std::string_view content, Command command,
                                     std::string_view name, UnencodedNotices& unencoded) {
  std::string out;
  try {
    out.reserve(content.size() + content.size() / 8 + 64);
    RewriteDocumentTo(content, ConverterFor(command), name,
                      unencoded.Watching([&](std::string_view piece) { out.append(piece); }));
  } catch (const RewriteError& e) {
    ShowMessage(e.what());
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    ShowMessage(NamedCannotRewriteError(name, kOutOfMemory).what());
    return std::nullopt;
  }
  return out;
}

}  // namespace

int RunGitFilter(const ReadSome& read, const SendBytes& send) {
  PacketReader reader(read);
  try {
    Handshake(reader, send);
    std::string packet;
    std::string content;
    PacketWriter writer;
    for (;;) {
      // git closes the pipe between files when it is done.
      const PacketReader::Kind kind = reader.Next(packet);
      if (kind == PacketReader::Kind::kEnd) return kExitSuccess;
      std::vector<std::string> keys;
      if (kind == PacketReader::Kind::kData) {
        if (packet.ends_with('\n')) packet.pop_back();
        keys = reader.NextList();
        keys.insert(keys.begin(), packet);
      }
      const std::string command = ValueOf(keys, "command").value_or("");
      if (command != "clean" && command != "smudge") {
        throw ProtocolError("git から知らないコマンド \"" + QuotedForTerminal(command) +
                            "\" が来ました (clean か smudge のはずです)");
      }
      // Named in messages as git names the file, relative to the work tree.
      const std::string name = QuotedForTerminal(ValueOf(keys, "pathname").value_or("-"));
      content.clear();
      for (;;) {
        const PacketReader::Kind part = reader.Next(packet);
        if (part == PacketReader::Kind::kFlush) break;
        if (part == PacketReader::Kind::kEnd) {
          throw ProtocolError("git からの入力がファイル " + name + " の途中で終わりました");
        }
        content.append(packet);
      }
      const Command rewrite = command == "clean" ? Command::kEncode : Command::kDecode;
      UnencodedNotices unencoded(rewrite);
      const std::optional<std::string> out = Converted(content, rewrite, name, unencoded);
      writer.bytes().clear();
      if (!out) {
        writer.Text("status=error");
        writer.Flush();
      } else {
        writer.Text("status=success");
        writer.Flush();
        writer.Data(*out);
        writer.Flush();
        // An empty list: the status stays "success".
        writer.Flush();
      }
      send(writer.bytes());
      // Told once git has the file, named as git names it.
      if (out) unencoded.Tell(name);
    }
  } catch (const ProtocolError& e) {
    ShowMessage(e.what());
    return kExitFailure;
  }
}

}  // namespace zorvane
