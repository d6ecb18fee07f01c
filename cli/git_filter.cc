#include "cli/git_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/git_stored_form.h"
#include "cli/run.h"
#include "document/document_rewrite.h"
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

// A file's content as git sent it, in blocks of fixed size, so that it
// is never copied to grow and memory stays what git sent.
class ReceivedContent final : public PositionalSource {
 public:
  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (blocks_.empty() || blocks_.back().size() == kBlock) {
        blocks_.emplace_back();
        // The first grows as it fills: most files are far smaller than a block.
        if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
      }
      std::string& block = blocks_.back();
      const std::size_t take = std::min(bytes.size(), kBlock - block.size());
      block.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      size_ += take;
    }
  }

  /// The content in one piece, when it fits in one block.
  std::optional<std::string_view> Whole() const {
    if (blocks_.size() > 1) return std::nullopt;
    return blocks_.empty() ? std::string_view() : std::string_view(blocks_.front());
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    std::size_t copied = 0;
    while (copied < into.size() && offset < size_) {
      const std::string& block = blocks_[offset / kBlock];
      const std::size_t at = offset % kBlock;
      const std::size_t take = std::min(into.size() - copied, block.size() - at);
      std::memcpy(into.data() + copied, block.data() + at, take);
      copied += take;
      offset += take;
    }
    return copied;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::string> blocks_;
  std::uint64_t size_ = 0;
};

// Sends a file's answer as the rewrite makes it: "status=success" before
// its first bytes, then the bytes in packets, then the final status. A small
// file's answer goes in one write, as git waits for it after every file.
class PacketStream {
 public:
  explicit PacketStream(const SendBytes& send) : send_(send) {}

  void Add(std::string_view piece) {
    Start();
    pending_.append(piece);
    if (pending_.size() < kSendAt) return;
    const std::size_t whole = pending_.size() - pending_.size() % kMaxPacketData;
    writer_.Data(std::string_view(pending_).substr(0, whole));
    send_(writer_.bytes());
    writer_.bytes().clear();
    pending_.erase(0, whole);
  }

  // Ends the answer: the rest of the content, if any was started, and the
  // final status, empty for "success" (it stays as said).
  void End(bool success) {
    if (success) Start();
    if (started_) {
      writer_.Data(pending_);
      writer_.Flush();
    }
    if (!success) writer_.Text("status=error");
    writer_.Flush();
    send_(writer_.bytes());
  }

 private:
  void Start() {
    if (started_) return;
    started_ = true;
    writer_.Text("status=success");
    writer_.Flush();
  }

  static constexpr std::size_t kSendAt = kMaxPacketData * 16;
  const SendBytes& send_;
  bool started_ = false;
  std::string pending_;
  PacketWriter writer_;
};

// Rewrites `content` to `sink`, throwing RewriteError before any byte
// reaches it when the content is not valid UTF-8.
void Rewrite(ReceivedContent& content, const Converter& converter, std::string_view name,
             const ByteSink& sink) {
  if (const std::optional<std::string_view> whole = content.Whole()) {
    RewriteDocumentTo(*whole, converter, name, sink);
    return;
  }
  CheckUtf8(content, name);
  StreamOptions options;
  options.checked = true;
  RewriteStream(content, converter, name, sink, options);
}

// Answers one file: its rewrite streamed after "status=success", or
// "status=error" with the reason on standard error, after what was sent
// of the rewrite when it fails on the way (out of memory). The rewrite is
// watched by `unencoded` on its way. Returns whether it succeeded.
bool Answer(ReceivedContent& content, const Converter& converter, std::string_view name,
            UnencodedNotices& unencoded, const SendBytes& send) {
  PacketStream stream(send);
  std::string message;
  try {
    Rewrite(content, converter, name,
            unencoded.Watching([&](std::string_view piece) { stream.Add(piece); }));
    stream.End(/*success=*/true);
    return true;
  } catch (const RewriteError& e) {
    message = e.what();
  } catch (const std::bad_alloc&) {
    message = NamedCannotRewriteError(name, kOutOfMemory).what();
  }
  ShowMessage(message);
  stream.End(/*success=*/false);
  return false;
}

}  // namespace

int RunGitFilter(const ReadSome& read, const SendBytes& send) {
  PacketReader reader(read);
  try {
    Handshake(reader, send);
    std::string packet;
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
      // A source of its own for each file, read from its start.
      ReceivedContent content;
      for (;;) {
        const PacketReader::Kind part = reader.Next(packet);
        if (part == PacketReader::Kind::kFlush) break;
        if (part == PacketReader::Kind::kEnd) {
          throw ProtocolError("git からの入力がファイル " + name + " の途中で終わりました");
        }
        content.Append(packet);
      }
      // Clean stores the encoded form, and keeps as it is what is encoded already.
      const bool clean = command == "clean";
      UnencodedNotices unencoded(clean ? Command::kEncode : Command::kDecode);
      // Told once git has the file, named as git names it.
      if (Answer(content, clean ? kStoredForm : ConverterFor(Command::kDecode), name, unencoded,
                 send))
        unencoded.Tell(name);
    }
  } catch (const ProtocolError& e) {
    ShowMessage(e.what());
    return kExitFailure;
  }
}

}  // namespace zorvane
