/*
 * Lets processes started for the same verb in one session settle on a leader and pass it their
 * file lists. Whoever takes the lock file listens on the local socket beside it; a sender
 * connects, writes one packed list and waits for kHandOffTaken. Accept needs a Lead that returned
 * true, since it uses server_ unchecked, while Send needs neither lock nor server.
 */
#include "ui/qt/handoff.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <string>

namespace zorvane {
namespace {

using std::chrono::milliseconds;

// How long the leader gives one sender to say its files and to read the answer.
constexpr int kSenderTimeoutMs = 1000;

// Leader and sender must arrive at the same path or they never meet, so both build it here;
// WAYLAND_DISPLAY wins when DISPLAY is set too.
QString ChannelPath(std::string_view verb) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QByteArray display = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qgetenv("DISPLAY");
  return folder + QLatin1Char('/') +
         QString::fromStdString(HandOffName(verb, display.toStdString()));
}

class LocalChannel : public HandOffChannel {
 public:
  explicit LocalChannel(std::string_view verb)
      : path_(ChannelPath(verb)), lock_(path_ + QStringLiteral(".lock")) {
    lock_.setStaleLockTime(0);  // stale only when its holder has died
  }

  bool Lead() override {
    if (!lock_.tryLock(0)) return false;
    // Holding the lock, any socket file there is a dead leader's.
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
      // Gives the lock back too, so that a failed listen does not keep other processes from
      // leading.
      StopLeading();
      return false;
    }
    return true;
  }

  std::optional<std::vector<std::filesystem::path>> Accept(milliseconds timeout) override {
    if (!server_->hasPendingConnections() &&
        !server_->waitForNewConnection(static_cast<int>(timeout.count()))) {
      return std::nullopt;
    }
    std::unique_ptr<QLocalSocket> sender(server_->nextPendingConnection());
    if (!sender) return std::nullopt;
    std::string message;
    std::optional<std::vector<std::filesystem::path>> files;
    // The socket is a byte stream, so a list may come in pieces: the whole message so far is
    // unpacked again after each read. The timeout holds for each wait, not for their sum.
    while (!(files = UnpackFiles(message))) {
      if (message.size() > (1u << 24) || !sender->waitForReadyRead(kSenderTimeoutMs)) {
        return std::nullopt;
      }
      message += sender->readAll().toStdString();
    }
    sender->write(kHandOffTaken.data(), static_cast<qint64>(kHandOffTaken.size()));
    while (sender->bytesToWrite() > 0) {
      if (!sender->waitForBytesWritten(kSenderTimeoutMs)) return std::nullopt;
    }
    // Written, so the files are this run's from here on.
    if (sender->state() == QLocalSocket::ConnectedState) {
      sender->waitForDisconnected(kSenderTimeoutMs);
    }
    return files;
  }

  void StopLeading() override {
    // The socket goes before the lock: closing removes the socket file, which after an unlock
    // could already be the next leader's.
    if (server_) server_->close();
    server_.reset();
    lock_.unlock();
  }

  bool Send(const std::vector<std::filesystem::path>& files) override {
    QLocalSocket leader;
    leader.connectToServer(path_);
    if (!leader.waitForConnected(kSenderTimeoutMs)) return false;
    const std::string message = PackFiles(files);
    leader.write(message.data(), static_cast<qint64>(message.size()));
    while (leader.bytesToWrite() > 0) {
      if (!leader.waitForBytesWritten(kSenderTimeoutMs)) return false;
    }
    // No time limit here: the leader answers or drops the socket within its own.
    std::string answer;
    while (answer.size() < kHandOffTaken.size()) {
      // The answer may have come in while the list was being written, and waiting for more would
      // then block, so buffered bytes are taken first.
      if (leader.bytesAvailable() == 0 && !leader.waitForReadyRead(-1)) break;
      answer += leader.readAll().toStdString();
    }
    return answer == kHandOffTaken;
  }

 private:
  QString path_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace

std::unique_ptr<HandOffChannel> MakeHandOffChannel(std::string_view verb) {
  return std::make_unique<LocalChannel>(verb);
}

}  // namespace zorvane
