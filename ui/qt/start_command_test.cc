// zorvane --encode/--decode in this process: the command run with the main
// window hidden, its closing box written to a log (ZORVANE_TEST_BOX_LOG), its
// progress window's Cancel pressed from a timer.
#include "ui/qt/start_command.h"

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <utility>

#include "ui/command/command_text.h"
#include "ui/command/hand_channel_for_tests.h"
#include "ui/qt/application.h"
#include "ui/qt/progress_dialog.h"

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
QByteArray Document(const QByteArray& content) { return "<r><![CDATA[" + content + "]]></r>\n"; }
QByteArray Rewritten(const QByteArray& content) {
  return kBom + "<r><![CDATA[" + content + "]]></r>\r\n";
}

constexpr zorvane::CommandPacing kEveryStep{std::chrono::milliseconds(0),
                                            std::chrono::milliseconds(0)};

}  // namespace

class StartCommandTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> temp_;

  QString PathOf(const QString& name) const { return temp_->filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(PathOf(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile file(PathOf(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  // The boxes shown so far, one "name<TAB>text" line each.
  QStringList Boxes() const {
    QFile log(PathOf("boxes.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  int Run(zorvane::StartRequest::Action action, const QStringList& names,
          std::function<void(const zorvane::RewriteStatus&)> step_hook = {}) {
    zorvane::StartRequest request;
    request.action = action;
    for (const QString& name : names) request.files.emplace_back(PathOf(name).toStdString());
    return zorvane::RunStartCommand(request, nullptr, kEveryStep, std::move(step_hook));
  }

 private slots:
  void initTestCase() { zorvane::SetUpApplication(*qApp); }
  void init() {
    temp_ = std::make_unique<QTemporaryDir>();
    qputenv("ZORVANE_TEST_BOX_LOG", PathOf("boxes.log").toUtf8());
  }
  void cleanup() { qunsetenv("ZORVANE_TEST_BOX_LOG"); }

  void decodeTwoFilesWithOneDoneBox() {
    Write("a.xml.php", Document("&#x3042;"));
    Write("b.xml.php", Document("x&lt;&#128512;"));
    QCOMPARE(Run(zorvane::StartRequest::Action::kDecode, {"a.xml.php", "b.xml.php"}), 0);
    QCOMPARE(Boxes(), QStringList{"DoneBox\tDone."});
    QCOMPARE(Read("a.xml.php"), Rewritten("あ"));
    QCOMPARE(Read("b.xml.php"), Rewritten("x<😀"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().begin(),
                         QApplication::topLevelWidgets().end(),
                         [](QWidget* widget) { return widget->isVisible(); }));
  }

  // The second file cannot be written (past a file-size limit): the error
  // box, exit code 2; the first stays rewritten.
  void unwritableFileGivesTheErrorBox() {
    Write("a.xml.php", Document("あ"));
    Write("b.xml.php", Document(QByteArray(200000, 'x')));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const int code = Run(zorvane::StartRequest::Action::kEncode, {"a.xml.php", "b.xml.php"});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    QCOMPARE(code, 2);
    QCOMPARE(Boxes(), QStringList{"ErrorBox\tストリームへの書き込みエラー."});
    QCOMPARE(Read("a.xml.php"), Rewritten("&#x3042;"));
    QCOMPARE(Read("b.xml.php"), Document(QByteArray(200000, 'x')));
  }

  // Cancel while the first file is in hand: exit code 1, nothing touched. The
  // command waits inside that file until Cancel has been pressed, however
  // fast this build rewrites.
  void cancelGivesExitCodeOne() {
    const QByteArray large = Document(QByteArray(1 << 20, 'x'));
    Write("a.xml.php", large);
    Write("b.xml.php", Document("あ"));
    std::atomic<bool> cancelled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<zorvane::ProgressDialog*>(QApplication::activeModalWidget());
      if (cancelled || dialog == nullptr || !dialog->isVisible()) return;
      // The click asks the command to stop before it returns.
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")),
                        Qt::LeftButton);
      cancelled = true;
    });
    poll.start(0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QCOMPARE(Run(zorvane::StartRequest::Action::kEncode, {"a.xml.php", "b.xml.php"},
                 [&](const zorvane::RewriteStatus& status) {
                   while (status.index == 0 && !cancelled &&
                          std::chrono::steady_clock::now() < give_up) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   }
                 }),
             1);
    QVERIFY(cancelled);
    QCOMPARE(Boxes(),
             QStringList{"CancelBox\t" + QString::fromStdString(zorvane::CancelledText(0, 2))
                                             .replace('\n', QStringLiteral(" | "))});
    QVERIFY(Read("a.xml.php") == large);
    QCOMPARE(Read("b.xml.php"), Document("あ"));
    QCOMPARE(QDir(temp_->path()).entryList(QDir::Files),
             (QStringList{"a.xml.php", "b.xml.php", "boxes.log"}));
  }

  // A file handed over by a process started later, while the real "Done."
  // box is shown: the box goes, the file joins the run, and one box,
  // answered once, ends it with exit code 0.
  void doneBoxGivesWayToAFileHandedOverLater() {
    qunsetenv("ZORVANE_TEST_BOX_LOG");  // real boxes, answered here
    Write("a.xml.php", Document("あ"));
    Write("b.xml.php", Document("い"));
    zorvane::testing::HandChannel channel;
    int stage = 0;  // 0 no box yet, 1 first box seen, 2 it went, 3 the next answered
    QPointer<QMessageBox> first;
    QElapsedTimer since;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
      QMessageBox* box = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
          box = shown;
      }
      if (stage == 0 && box != nullptr) {
        first = box;
        channel.Hand({PathOf("b.xml.php").toStdString()});
        stage = 1;
        since.start();
      } else if (stage == 1 && first.isNull()) {
        stage = 2;
      } else if (stage == 1 && since.elapsed() > 5000) {
        box->button(QMessageBox::Ok)->click();  // the box stayed: the test fails
      } else if (stage == 2 && box != nullptr) {
        stage = 3;
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer.start(10);
    zorvane::StartRequest request;
    request.action = zorvane::StartRequest::Action::kEncode;
    request.files = {PathOf("a.xml.php").toStdString()};
    QCOMPARE(zorvane::RunStartCommand(request, &channel, kEveryStep), 0);
    QCOMPARE(stage, 3);
    QVERIFY(channel.Stopped());
    QCOMPARE(Read("a.xml.php"), Rewritten("&#x3042;"));
    QCOMPARE(Read("b.xml.php"), Rewritten("&#x3044;"));
  }
};

QTEST_MAIN(StartCommandTest)
#include "start_command_test.moc"
