// Drives the real window and its real dialogs under the offscreen platform.
// Modal dialogs are handled by a ModalDriver polling from a timer; anything it
// does not expect, or that outlives its deadline, is closed so no test hangs.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

#include "ui/command/command_text.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/application.h"
#include "ui/qt/progress_dialog.h"

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

struct BoxSeen {
  QString name, title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool ok_is_default = false;
  bool ok_is_escape = false;
};

struct DialogSeen {
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QStringList name_filters, selected;
  QString typed_name, folder;
  bool size_grip = false;
  bool filter_details_hidden = false;
};

class ModalDriver : public QObject {
 public:
  using Step = std::function<void(QWidget*)>;

  explicit ModalDriver(std::vector<Step> steps = {}) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
    timer_.start(10);
  }
  bool finished() const { return next_ == steps_.size(); }

  QStringList seen;      // object names of the modal widgets, in order
  QStringList problems;  // widgets left open by a step, or closed at the deadline

 private:
  void Poll() {
    QWidget* widget = QApplication::activeModalWidget();
    // The progress dialog closes by itself when the command ends.
    if (widget == nullptr || busy_ || qobject_cast<zorvane::ProgressDialog*>(widget)) return;
    busy_ = true;
    if (deadline_.hasExpired()) {
      problems << "deadline: " + widget->objectName();
    } else {
      seen << widget->objectName();
      if (next_ < steps_.size()) steps_[next_++](widget);
    }
    if (widget->isVisible() && QApplication::activeModalWidget() == widget) {
      problems << "left open: " + widget->objectName();
      if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
      } else {
        widget->close();
      }
    }
    busy_ = false;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool busy_ = false;
  QTimer timer_;
  QDeadlineTimer deadline_{10000};
};

DialogSeen Look(QFileDialog* dialog) {
  const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return {dialog->fileMode(),
          dialog->nameFilters(),
          dialog->selectedFiles(),
          name ? name->text() : QString(),
          dialog->directory().absolutePath(),
          dialog->isSizeGripEnabled(),
          dialog->testOption(QFileDialog::HideNameFilterDetails)};
}

// Types the names, quoted, into the dialog showing `folder`, and confirms.
ModalDriver::Step Choose(const QString& folder, const QStringList& names,
                         DialogSeen* seen = nullptr) {
  return [=](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog == nullptr) return;
    if (seen) *seen = Look(dialog);
    dialog->setDirectory(folder);
    QStringList quoted;
    for (const QString& name : names) quoted << '"' + name + '"';
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(' '));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which is protected
  };
}

// Looks, then wanders elsewhere and types a name before cancelling, which the
// next opening must not remember.
ModalDriver::Step Cancel(DialogSeen* seen = nullptr) {
  return [=](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog == nullptr) return;
    if (seen) *seen = Look(dialog);
    dialog->setDirectory(QDir::tempPath());
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("other.xml.php");
    dialog->reject();
  };
}

ModalDriver::Step Press(BoxSeen* seen) {
  return [=](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) return;
    *seen = {box->objectName(),
             box->windowTitle(),
             box->text(),
             box->icon(),
             box->standardButtons(),
             box->defaultButton() == box->button(QMessageBox::Ok),
             box->escapeButton() == box->button(QMessageBox::Ok)};
    box->button(QMessageBox::Ok)->click();
  };
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray Document(const QByteArray& content) { return "<r><![CDATA[" + content + "]]></r>\n"; }

QByteArray Rewritten(const QByteArray& content) {
  return kBom + "<r><![CDATA[" + content + "]]></r>\r\n";
}

// A drag of `files` (paths or URLs) with the given actions, sent to `target`
// as a file manager would: enter, move, drop. Returns whether each was accepted.
struct DragResult {
  bool enter = false, move = false, drop = false;
  bool down_over = false, down_after = false;  // whether the button looked pressed
  Qt::DropAction action = Qt::IgnoreAction;
};

DragResult Drag(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  DragResult result;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  result.enter = enter.isAccepted();
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  result.move = move.isAccepted();
  auto* button = qobject_cast<QPushButton*>(target);
  result.down_over = button && button->isDown();
  QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  result.drop = drop.isAccepted();
  result.action = drop.dropAction();
  result.down_after = button && button->isDown();
  return result;
}

#ifdef Q_OS_UNIX
// Root may write a read-only file, and tests run as root in CI. A file-size
// limit binds root too: writing a file larger than the limit fails (EFBIG),
// which the rewrite reports as its write error. SIGXFSZ would kill the process
// and is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};
#endif

// Told of every step of a command, with no waiting.
constexpr zorvane::CommandPacing kEveryStep{std::chrono::milliseconds(0),
                                            std::chrono::milliseconds(0)};

// Looks at the progress dialog whenever the command lets events run: what it
// shows, whether `file` (when given) was still untouched then, and, once the
// label starts with `cancel_at`, cancels it the way `how` says.
class ProgressWatch : public QObject {
 public:
  enum How { kNone, kButton, kEscape, kClose };
  struct Seen {
    QString label;
    int value = 0;
    bool file_untouched = false;
  };

  explicit ProgressWatch(QString file = {}) : file_(std::move(file)) {
    connect(&timer_, &QTimer::timeout, this, &ProgressWatch::Poll);
    timer_.start(0);
  }

  QList<Seen> seen;
  bool modal = true;
  QString cancel_at;
  How how = kNone;
  bool cancelled = false;

 private:
  void Poll() {
    auto* dialog = qobject_cast<zorvane::ProgressDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    modal = modal && dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal;
    Seen now{dialog->findChild<QLabel*>()->text(), dialog->findChild<QProgressBar*>()->value()};
    if (!file_.isEmpty()) {
      QFile file(file_);
      now.file_untouched = file.open(QIODevice::ReadOnly) && file.read(3) != kBom;
    }
    seen << now;
    if (how == kNone || cancelled || !now.label.startsWith(cancel_at)) return;
    cancelled = true;
    switch (how) {
      case kButton:
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")),
                          Qt::LeftButton);
        break;
      case kEscape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
      case kClose:
        dialog->close();
        break;
      case kNone:
        break;
    }
  }

  QString file_;
  QTimer timer_;
};

}  // namespace

class UiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> temp_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<QSignalSpy> finished_;  // commands ended, their boxes closed

  QString Folder() const { return temp_->path(); }
  QString PathOf(const QString& name) const { return temp_->filePath(name); }

 private slots:
  void initTestCase() { zorvane::SetUpApplication(*qApp); }

  void init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    form_ = std::make_unique<TForm1>();
    finished_ = std::make_unique<QSignalSpy>(form_.get(), &TForm1::commandFinished);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void cleanup() {
    finished_.reset();
    form_.reset();
    temp_.reset();
  }

  // The title while files wait, as the window manager shows it (Qt adds
  // nothing to a title that ends with the program's name), must fit the title
  // bar of the 340-pixel window: three buttons of about 28 pixels and the
  // icon, as KDE's Breeze and Xfce draw them (GNOME draws a close button
  // only), leave about 230 pixels. Measured in the platform's title font, at
  // least 11 points bold, as GNOME's and KDE's titles are.
  void waitingTitleFitsTheTitleBar() {
    constexpr int kTitleRoom = 230;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    font.setPointSizeF(std::max(font.pointSizeF(), 11.0));
    const QFontMetrics metrics(font);
    for (std::size_t count : {1U, 2U, 999U}) {
      form_->WaitWithFiles(std::vector<std::filesystem::path>(count, "/tmp/a.xml.php"));
      const QString title = form_->windowTitle();
      QVERIFY2(title.endsWith(QApplication::applicationDisplayName()), qPrintable(title));
      QCOMPARE(title.count(QStringLiteral("Zorvane")), 1);
      QVERIFY2(
          metrics.horizontalAdvance(title) <= kTitleRoom,
          qPrintable(
              QStringLiteral("%1: %2 pixels").arg(title).arg(metrics.horizontalAdvance(title))));
    }
  }

  void windowAfterFirstShow() {
    TForm1& form = *form_;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Zorvane"));
    QCOMPARE(form.size(), QSize(340, 57));
    const QRect area = form.screen()->availableGeometry();
    const QPoint off = form.frameGeometry().center() - area.center();
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, "not centred");
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.minimumSize() != form.maximumSize());
    for (int size : {16, 24, 32, 48, 256}) {
      QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(size, size)));
    }

    QCOMPARE(form.Button1->objectName(), QStringLiteral("Button1"));
    QCOMPARE(form.Button2->objectName(), QStringLiteral("Button2"));
    QCOMPARE(form.Button1->geometry(), QRect(12, 12, 155, 33));
    QCOMPARE(form.Button2->geometry(), QRect(173, 12, 155, 33));
    QCOMPARE(form.Button1->text(), QStringLiteral("数値参照文字へエンコード"));
    QCOMPARE(form.Button2->text(), QStringLiteral("数値参照文字をデコード"));
    for (QPushButton* button : {form.Button1, form.Button2}) {
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }

    QCOMPARE(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), form.Button2);
  }

  // Every way of pressing a button opens the dialog; cancelling it ends there.
  void cancelChangesNothing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("click Button1") << 1 << 0;
    QTest::newRow("Enter on Button1") << 1 << int(Qt::Key_Return);
    QTest::newRow("keypad Enter on Button2") << 2 << int(Qt::Key_Enter);
    QTest::newRow("Space on Button2") << 2 << int(Qt::Key_Space);
  }

  void cancelChangesNothing() {
    QFETCH(int, button);
    QFETCH(int, key);
    const QByteArray original = Document("あ&#x3042;");
    Write(PathOf("a.xml.php"), original);
    QPushButton* target = button == 1 ? form_->Button1 : form_->Button2;

    ModalDriver driver({Cancel()});
    if (key == 0) {
      QTest::mouseClick(target, Qt::LeftButton);
    } else {
      target->setFocus();
      QTest::keyClick(target, Qt::Key(key));
    }
    QCOMPARE(driver.seen, QStringList{"OD1"});
    QCOMPARE(driver.problems, QStringList());
    QCOMPARE(Read(PathOf("a.xml.php")), original);
  }

  void encodeTwoChosenFiles() {
    Write(PathOf("a.xml.php"), Document("あ"));
    Write(PathOf("b.xml.php"), Document("x<\xF0\x9F\x98\x80"));
    DialogSeen dialog;
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), {"a.xml.php", "b.xml.php"}, &dialog), Press(&box)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox"}));
    QCOMPARE(driver.problems, QStringList());
    QCOMPARE(dialog.mode, QFileDialog::ExistingFiles);
    QCOMPARE(dialog.name_filters, QStringList{"Plimora XML ファイル (*.xml.php)"});
    QCOMPARE(dialog.typed_name, QStringLiteral("*.xml.php"));
    QVERIFY(dialog.size_grip);
    QVERIFY(dialog.filter_details_hidden);
    QCOMPARE(box.title, QStringLiteral("Zorvane"));
    QCOMPARE(box.text, QStringLiteral("Done."));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.ok_is_default);
    QVERIFY(box.ok_is_escape);
    QCOMPARE(Read(PathOf("a.xml.php")), Rewritten("&#x3042;"));
    QCOMPARE(Read(PathOf("b.xml.php")), Rewritten("x&lt;&#x1F600;"));
  }

  // What encode could not make ASCII is named under "Done." in its box.
  void encodeNamesTheLinesItLeftNonAscii() {
    Write(PathOf("a.xml.php"), Document("配列[0]は値"));
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), {"a.xml.php"}), Press(&box)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox"}));
    QCOMPARE(driver.problems, QStringList());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.text, "Done.\n" + QFileInfo(PathOf("a.xml.php")).absoluteFilePath() +
                           ":1: CDATA セクションの途中の「]」で変換が終わり、その後の ASCII "
                           "でない文字が残っています。");
    QCOMPARE(Read(PathOf("a.xml.php")), Rewritten("&#x914D;&#x5217;[0]は値"));
  }

  void dialogStartsAtFirstFileChosenLastTime() {
    for (const char* name : {"a.xml.php", "b.xml.php"}) Write(PathOf(name), Document("z"));
    DialogSeen second, third;
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), {"b.xml.php", "a.xml.php"}), Press(&box), Cancel(&second),
                        Cancel(&third)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox", "OD1", "OD1"}));
    QCOMPARE(driver.problems, QStringList());
    const QString first = QFileInfo(PathOf("b.xml.php")).absoluteFilePath();
    for (const DialogSeen& seen : {second, third}) {
      QCOMPARE(seen.selected, QStringList{first});
      QCOMPARE(seen.folder, QFileInfo(first).absolutePath());
    }
  }

  void errorInThirdOfFiveFiles() {
#ifndef Q_OS_UNIX
    QSKIP("makes the third file unwritable with a file-size limit");
#else
    const QStringList names{"1.xml.php", "2.xml.php", "3.xml.php", "4.xml.php", "5.xml.php"};
    QList<QByteArray> originals;
    for (const QString& name : names) {
      // The third file, rewritten, is far larger than the limit set below.
      const QByteArray content = name.startsWith('3') ? QByteArray(200000, 'x') : "あ";
      originals << Document(content);
      Write(PathOf(name), originals.back());
    }
    BoxSeen error;
    {
      ModalDriver driver({Choose(Folder(), names), Press(&error)});
      const FileSizeLimit limit(64 * 1024);
      QTest::mouseClick(form_->Button1, Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);
      QCOMPARE(driver.seen, (QStringList{"OD1", "ErrorBox"}));
      QCOMPARE(driver.problems, QStringList());
    }
    QCOMPARE(error.title, QStringLiteral("Zorvane"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, QStringLiteral("ストリームへの書き込みエラー."));
    QCOMPARE(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(Read(PathOf(names[0])), Rewritten("&#x3042;"));
    QCOMPARE(Read(PathOf(names[1])), Rewritten("&#x3042;"));
    for (int i = 2; i < 5; ++i) QCOMPARE(Read(PathOf(names[i])), originals[i]);

    BoxSeen done;
    ModalDriver next({Choose(Folder(), {names[3]}), Press(&done)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 2, 15000);
    QCOMPARE(next.seen, (QStringList{"OD1", "DoneBox"}));
    QCOMPARE(Read(PathOf(names[3])), Rewritten("&#x3042;"));
#endif
  }

  void dropOntoButton2Decodes() {
    Write(PathOf("b.xml.php"), Document("&#x3042;"));
    Write(PathOf("a.xml.php"), Document("&lt;&#12354;&amp;#65;"));
    BoxSeen box;
    ModalDriver driver({Press(&box)});
    const DragResult drag =
        Drag(form_->Button2,
             {QUrl::fromLocalFile(PathOf("b.xml.php")), QUrl::fromLocalFile(PathOf("a.xml.php"))},
             Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    QVERIFY(drag.enter && drag.move && drag.drop);
    QVERIFY(drag.down_over);
    QVERIFY(!drag.down_after);
    QCOMPARE(drag.action, Qt::CopyAction);  // a move would make the file manager delete them
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, QStringList{"DoneBox"});
    QCOMPARE(box.text, QStringLiteral("Done."));
    QCOMPARE(Read(PathOf("b.xml.php")), Rewritten("あ"));
    QCOMPARE(Read(PathOf("a.xml.php")), Rewritten("<あ&#65;"));
  }

  void refusedDrops_data() {
    QTest::addColumn<QStringList>("drop");  // names in the folder, or URLs
    QTest::addColumn<int>("actions");
    const int all = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("another kind of file") << QStringList{"notes.txt"} << all;
    QTest::newRow("one other among documents")
        << QStringList{"a.xml.php", "notes.txt", "b.xml.php"} << all;
    QTest::newRow("name only ends in .php") << QStringList{"a.php"} << all;
    QTest::newRow("folder named like a document") << QStringList{"folder.xml.php"} << all;
    QTest::newRow("missing file") << QStringList{"gone.xml.php"} << all;
    QTest::newRow("remote file") << QStringList{"https://example.com/a.xml.php"} << all;
    QTest::newRow("move only") << QStringList{"a.xml.php"} << int(Qt::MoveAction);
  }

  void refusedDrops() {
    QFETCH(QStringList, drop);
    QFETCH(int, actions);
    for (const char* name : {"a.xml.php", "b.xml.php", "notes.txt", "a.php"}) {
      Write(PathOf(name), Document("&#x3042;"));
    }
    QVERIFY(QDir(Folder()).mkdir("folder.xml.php"));
    QList<QUrl> urls;
    for (const QString& item : drop) {
      urls << (item.contains("://") ? QUrl(item) : QUrl::fromLocalFile(PathOf(item)));
    }

    ModalDriver driver;
    const DragResult drag = Drag(form_->Button2, urls, Qt::DropActions(actions));
    QVERIFY(!drag.enter);
    QVERIFY(!drag.move);
    QVERIFY(!drag.drop);
    QVERIFY(!drag.down_over);
    QCoreApplication::processEvents();  // where a queued command would run
    QCOMPARE(driver.seen, QStringList());
    for (const char* name : {"a.xml.php", "b.xml.php", "notes.txt", "a.php"}) {
      QCOMPARE(Read(PathOf(name)), Document("&#x3042;"));
    }
  }

  // The dialog appears with file k of n and the k-th file's name, modal, and
  // is gone before the result is shown.
  void progressOfALongCommand() {
    const QStringList names{"p.xml.php", "q.xml.php", "r.xml.php"};
    for (const QString& name : names) Write(PathOf(name), Document("あ"));
    form_->SetProgressPacing(kEveryStep);
    form_->SetStepHook([](const zorvane::RewriteStatus&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });

    ProgressWatch watch;
    bool progress_open_at_done = true;
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), names), [&](QWidget* widget) {
                          progress_open_at_done = false;
                          for (auto* dialog : form_->findChildren<zorvane::ProgressDialog*>()) {
                            progress_open_at_done = progress_open_at_done || dialog->isVisible();
                          }
                          Press (&box)(widget);
                        }});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox"}));
    QVERIFY(!progress_open_at_done);
    QVERIFY(watch.modal);
    QVERIFY(!watch.seen.isEmpty());
    for (const ProgressWatch::Seen& seen : watch.seen) {
      const QRegularExpressionMatch match =
          QRegularExpression("^ファイル ([1-3]) / 3\n(.*)$").match(seen.label);
      QVERIFY2(match.hasMatch(), qPrintable(seen.label));
      QCOMPARE(match.captured(2), PathOf(names[match.captured(1).toInt() - 1]));
    }
    QVERIFY(!form_->OD1);  // no dialog is left watching the folder
  }

  // One large file: the dialog shows, and its value moves, while the file
  // is still being rewritten.
  void progressInsideOneLargeFile() {
    const QString path = PathOf("large.xml.php");
    Write(path, Document(QByteArray(24 << 20, 'x')));
    form_->SetProgressPacing(kEveryStep);
    ProgressWatch watch(path);
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), {"large.xml.php"}), Press(&box)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox"}));
    QSet<int> values_during_file;
    for (const ProgressWatch::Seen& seen : watch.seen) {
      if (seen.file_untouched) values_during_file << seen.value;
    }
    QVERIFY2(values_during_file.size() >= 2, "the value did not move within the file");
    QVERIFY(watch.modal);
  }

  // Cancel, Esc or the close box during the second of three files: the
  // first stays rewritten, the others untouched, no temporary file is left,
  // and the user is told.
  void cancelDuringTheSecondFile_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << int(ProgressWatch::kButton);
    QTest::newRow("Esc") << int(ProgressWatch::kEscape);
    QTest::newRow("close box") << int(ProgressWatch::kClose);
  }

  void cancelDuringTheSecondFile() {
    QFETCH(int, how);
    const QStringList names{"1.xml.php", "2.xml.php", "3.xml.php"};
    const QByteArray large = Document(QByteArray(8 << 20, 'x'));
    Write(PathOf(names[0]), Document("あ"));
    Write(PathOf(names[1]), large);
    Write(PathOf(names[2]), Document("あ"));
    form_->SetProgressPacing(kEveryStep);
    ProgressWatch watch;
    watch.cancel_at = "ファイル 2 / 3";
    watch.how = ProgressWatch::How(how);
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), names), Press(&box)});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "CancelBox"}));
    QCOMPARE(driver.problems, QStringList());
    QVERIFY(watch.cancelled);
    QCOMPARE(box.text, QString::fromStdString(zorvane::CancelledText(1, 3)));
    QCOMPARE(box.title, QStringLiteral("Zorvane"));
    QCOMPARE(Read(PathOf(names[0])), Rewritten("&#x3042;"));
    QVERIFY(Read(PathOf(names[1])) == large);  // not printed: 8 MiB
    QCOMPARE(Read(PathOf(names[2])), Document("あ"));
    QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             names);
  }

  // A file whose reading is slow (the command's steps held while it is
  // read): the window's own timer keeps firing throughout, the progress
  // window shows by 1.5 s and moves while the file is read (within 2 s), and
  // Cancel there,
  // or Esc to the main window at 0.3 s before it shows, stops the command with
  // the file untouched and no temporary file.
  void windowAnswersWhileAFileIsReadSlowly_data() {
    QTest::addColumn<bool>("early_escape");
    QTest::newRow("Cancel in the progress window") << false;
    QTest::newRow("Esc to the main window at 0.3 s") << true;
  }

  void windowAnswersWhileAFileIsReadSlowly() {
    QFETCH(bool, early_escape);
    const QString path = PathOf("slow.xml.php");
    const QByteArray original = Document(QByteArray(16 << 20, 'x'));
    Write(path, original);
    form_->SetStepHook([](const zorvane::RewriteStatus& status) {
      if (status.read < status.size) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });

    QElapsedTimer clock;
    qint64 last_tick = 0, longest_gap = 0, shown_at = -1;
    QSet<int> values;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longest_gap = qMax(longest_gap, now - last_tick);
      last_tick = now;
      auto* dialog = form_->findChild<zorvane::ProgressDialog*>();
      if (dialog == nullptr || !dialog->isVisible()) return;
      if (shown_at < 0) shown_at = now;
      values << dialog->findChild<QProgressBar*>()->value();
      // Cancel once the bar has moved, or when it has not for long: the
      // check below tells which.
      if (!early_escape && (values.size() >= 2 || now - shown_at > 2000)) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")),
                          Qt::LeftButton);
      }
    });
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), {"slow.xml.php"}), [&](QWidget* widget) {
                          ticks.stop();
                          Press (&box)(widget);
                        }});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);  // returns once the command has started
    clock.start();
    ticks.start(10);
    QVERIFY(!form_->isEnabled());
    if (early_escape) {
      QTimer::singleShot(300, [&] { QTest::keyClick(form_->windowHandle(), Qt::Key_Escape); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    qInfo("longest silence %lld ms, progress window shown at %lld ms", longest_gap, shown_at);
    QCOMPARE(driver.seen, (QStringList{"OD1", "CancelBox"}));
    QCOMPARE(box.text, QString::fromStdString(zorvane::CancelledText(0, 1)));
    // 100 ms is the bound; builds that run several times slower (the
    // sanitizers) say by how much in ZORVANE_TEST_SLOWDOWN.
    const qint64 slowdown = qMax(1, qEnvironmentVariableIntValue("ZORVANE_TEST_SLOWDOWN"));
    QVERIFY2(longest_gap <= 100 * slowdown,
             qPrintable(QString("the window was silent for %1 ms").arg(longest_gap)));
    if (early_escape) {
      QCOMPARE(shown_at, -1);  // stopped before the progress window was due
    } else {
      QVERIFY2(shown_at >= 0 && shown_at <= 1000 + 500 * slowdown,
               qPrintable(QString::number(shown_at)));
      QVERIFY2(values.size() >= 2, "the bar did not move while the file was read");
    }
    QVERIFY(form_->isEnabled());
    QVERIFY(Read(path) == original);  // not printed: 16 MiB
    QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"slow.xml.php"});
  }

  // A run that is ending (its last file prepared, its saves held 800 ms)
  // shows no progress window, whose Cancel could no longer stop it; one
  // shown before, while the files were read slowly, goes. The window is
  // looked at from 300 ms into the saves.
  void noProgressWindowForARunThatIsEnding_data() {
    QTest::addColumn<bool>("slow_reads");
    QTest::newRow("saves slow") << false;
    QTest::newRow("reads slow, then saves") << true;
  }

  void noProgressWindowForARunThatIsEnding() {
    QFETCH(bool, slow_reads);
    const QStringList names{"1.xml.php", "2.xml.php", "3.xml.php"};
    for (const QString& name : names) Write(PathOf(name), Document("あ"));
    form_->SetProgressPacing({std::chrono::milliseconds(200), std::chrono::milliseconds(0)});
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> saves_held_at{-1};
    form_->SetStepHook([&, slow_reads](const zorvane::RewriteStatus& status) {
      if (slow_reads && status.read < status.size)
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      // The first file saved: the last is prepared, and the run is ending.
      if (status.index == 0 && status.notices != nullptr) {
        saves_held_at = Clock::now().time_since_epoch().count();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
      }
    });
    bool shown_before = false;
    bool shown_while_ending = false;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, [&] {
      auto* dialog = form_->findChild<zorvane::ProgressDialog*>();
      const bool shown = dialog != nullptr && dialog->isVisible();
      const Clock::rep held = saves_held_at;
      if (held < 0) {
        shown_before = shown_before || shown;
      } else if (Clock::now() - Clock::time_point(Clock::duration(held)) >
                 std::chrono::milliseconds(300)) {
        shown_while_ending = shown_while_ending || shown;
      }
    });
    ticks.start(10);
    BoxSeen box;
    ModalDriver driver({Choose(Folder(), names), [&](QWidget* widget) {
                          ticks.stop();
                          Press (&box)(widget);
                        }});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);

    QCOMPARE(driver.seen, (QStringList{"OD1", "DoneBox"}));
    QCOMPARE(shown_before, slow_reads);
    QVERIFY(!shown_while_ending);
    for (const QString& name : names) QCOMPARE(Read(PathOf(name)), Rewritten("&#x3042;"));
  }

  // Closing the main window during a command stops it; the window goes
  // once it has stopped, with the file untouched.
  void closingDuringACommandStopsItFirst() {
    const QString path = PathOf("slow.xml.php");
    const QByteArray original = Document(QByteArray(4 << 20, 'x'));
    Write(path, original);
    form_->SetStepHook([](const zorvane::RewriteStatus& status) {
      if (status.read < status.size) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ModalDriver driver({Choose(Folder(), {"slow.xml.php"})});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QVERIFY(form_->Running());
    QVERIFY(!form_->close());
    QVERIFY(form_->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 15000);
    QVERIFY(!form_->isVisible());
    QCOMPARE(driver.seen, QStringList{"OD1"});  // no box: the user asked to close
    QVERIFY(Read(path) == original);
    QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"slow.xml.php"});
  }

  // A long name keeps its end: the folder is shortened first, then the name.
  void longNamesKeepTheirEnd() {
    const QFontMetrics metrics(form_->font());
    const std::string folder = "/home/user/" + std::string(60, 'f') + "/";
    const QString name = QStringLiteral("管理画面用メッセージ_とても長い名前の設定_01.xml.php");
    const std::filesystem::path path(folder + name.toStdString());
    const QString whole = zorvane::ShownFileName(path, metrics, 100000);
    QCOMPARE(whole, QString::fromStdString(path.string()));
    const QString cut = zorvane::ShownFileName(path, metrics, 360);
    QVERIFY2(cut.endsWith("/" + name), qPrintable(cut));
    QVERIFY(cut.startsWith("/home"));
    QVERIFY(cut.contains(QChar(0x2026)));
    QVERIFY(metrics.horizontalAdvance(cut) <= 360);
    const QString narrow = zorvane::ShownFileName(path, metrics, 200);
    QVERIFY2(narrow.endsWith("_01.xml.php"), qPrintable(narrow));
    QVERIFY(!narrow.contains('/'));
    QVERIFY(metrics.horizontalAdvance(narrow) <= 200);
  }

  // Run by ui_tests_ja: Qt's translations follow the user's locale.
  void japaneseFileDialog() {
    if (QLocale::system().language() != QLocale::Japanese) {
      QSKIP("needs a Japanese locale; ui_tests_ja runs it under ja_JP.UTF-8");
    }
    QString open;
    ModalDriver driver({[&](QWidget* widget) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog == nullptr) return;
      open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->text();
      dialog->reject();
    }});
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(driver.seen, QStringList{"OD1"});
    open.remove(QRegularExpression("\\(&.\\)|&"));  // the access key
    QCOMPARE(open, QStringLiteral("開く"));
  }
};

QTEST_MAIN(UiTest)
#include "ui_test.moc"
