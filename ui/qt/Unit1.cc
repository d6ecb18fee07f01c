#include "ui/qt/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <optional>
#include <utility>

#include "codec/converter.h"
#include "ui/command/command_text.h"
#include "ui/command/dropped_files.h"
#include "ui/command/start_request.h"
#include "ui/qt/message_box.h"
#include "ui/qt/progress_dialog.h"

namespace {

constexpr QLatin1String kFilePattern("*.xml.php");

// Tahoma at 11 pixels (8 points at 96 dpi), as the window was drawn. Where
// Tahoma is missing the system's UI family takes its place, still at 11
// pixels: the buttons have fixed pixel sizes and the captions must fit them.
QFont WindowFont() {
  QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                   ? QFont(QStringLiteral("Tahoma"))
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(11);
  return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(left, 12, 155, 33);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setAcceptDrops(true);
  return button;
}

// The Qt window serves POSIX systems only: names in the file system's bytes.
std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// The files a drag carries, in its order, when the drop is one a button takes
// (only local documents); otherwise none.
std::vector<std::filesystem::path> DroppableFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files.push_back(ToPath(QFileInfo(url.toLocalFile()).absoluteFilePath()));
  }
  return zorvane::AcceptedDrop(files);
}

// Accepts a drag as a copy only: accepting the move a file manager proposes
// with Shift held would make it delete the files.
bool AcceptAsCopy(QDropEvent* event) {
  if (!(event->possibleActions() & Qt::CopyAction) || DroppableFiles(event->mimeData()).empty()) {
    event->ignore();
    return false;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      od1_file_name_(kFilePattern) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Zorvane"));
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(340, 58);

  Button1 = MakeButton(this, "Button1", QStringLiteral("数値参照文字へエンコード"), 12);
  Button2 = MakeButton(this, "Button2", QStringLiteral("数値参照文字をデコード"), 173);
  setTabOrder(Button1, Button2);
  Button1->setFocus();
  for (QPushButton* button : {Button1, Button2}) button->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  show_progress_.setSingleShot(true);
  connect(&show_progress_, &QTimer::timeout, this, &TForm1::ProgressDue);
}

TForm1::~TForm1() {
  // The command's thread stops and is joined before anything it tells of
  // goes; news still queued for this object is dropped with it.
  session_.End();
  progress_.reset();
}

void TForm1::showEvent(QShowEvent* event) {
  // Sent before the window is mapped, so the size and place set here are
  // the ones it first appears with. The frame's margins may only be known
  // once the window manager has framed it: then the whole frame is centred
  // again, once.
  if (form_show_pending_) {
    form_show_pending_ = false;
    FormShow();
    CentreOnScreen();
    QTimer::singleShot(0, this, [this, centred = frameGeometry().size()] {
      if (frameGeometry().size() != centred) CentreOnScreen();
    });
  }
  QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!session_.MayClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::FormShow() {
  resize(Button2->x() + Button2->width() + 12, Button2->y() + Button2->height() + 12);
}

void TForm1::CentreOnScreen() {
  const QRect area = screen()->availableGeometry();
  const QSize outer = frameGeometry().size();
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // While a command runs this filters every object of the application: Esc
  // anywhere cancels it, before its progress window shows too, when the
  // disabled main window would not take the key.
  if (session_.Running() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    session_.Cancel();
    return true;
  }
  if (watched != Button1 && watched != Button2) return QWidget::eventFilter(watched, event);
  auto* button = static_cast<QPushButton*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress: {
      // A push button that is not a default button ignores Enter in Qt;
      // here Enter presses the focused button, as Space does.
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!key->isAutoRepeat()) button->click();
        return true;
      }
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
      // The button looks pressed while it would take the files.
      button->setDown(AcceptAsCopy(static_cast<QDropEvent*>(event)));
      return true;
    case QEvent::DragLeave:
      button->setDown(false);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      button->setDown(false);
      if (AcceptAsCopy(drop)) {
        // Run after the drop has returned: a file manager waits for the drop
        // to end, and would otherwise hang until the "Done." box is closed.
        QTimer::singleShot(0, this,
                           [this, files = DroppableFiles(drop->mimeData()),
                            converter = &ConverterOf(button)]() mutable {
                             RunCommand(std::move(files), *converter);
                           });
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

const zorvane::Converter& TForm1::ConverterOf(const QObject* button) const {
  return button == Button1 ? zorvane::kEncodeNumericRefs : zorvane::kDecodeNumericRefs;
}

void TForm1::Button1Click() { RunWaitingOrChosen(Button1); }

void TForm1::Button2Click() { RunWaitingOrChosen(Button2); }

void TForm1::WaitWithFiles(std::vector<std::filesystem::path> files) {
  waiting_ = std::move(files);
  setWindowTitle(QString::fromStdString(zorvane::WaitingTitle(waiting_.size())));
}

void TForm1::RunWaitingOrChosen(const QObject* button) {
  if (session_.Running()) return;
  std::vector<std::filesystem::path> paths;
  if (!waiting_.empty()) {
    // Checked now, as a drop is: only existing *.xml.php files, all or none.
    paths = zorvane::AcceptedDrop(std::exchange(waiting_, {}));
    setWindowTitle(QStringLiteral("Zorvane"));
    if (paths.empty()) {
      zorvane::ShowErrorBox(
          this, QString::fromStdString(zorvane::ErrorBoxText(zorvane::StartFilesRefusedText())));
      return;
    }
  } else {
    paths = ChooseFiles();
  }
  if (!paths.empty()) RunCommand(std::move(paths), ConverterOf(button));
}

std::vector<std::filesystem::path> TForm1::ChooseFiles() {
  if (session_.Running() || OD1) return {};
  OD1 = std::make_unique<QFileDialog>(this);
  struct Drop {
    std::unique_ptr<QFileDialog>& dialog;
    ~Drop() { dialog.reset(); }
  } drop{OD1};
  OD1->setObjectName(QStringLiteral("OD1"));
  OD1->setFileMode(QFileDialog::ExistingFiles);
  OD1->setAcceptMode(QFileDialog::AcceptOpen);
  OD1->setNameFilter(QStringLiteral("Plimora XML ファイル (%1)").arg(kFilePattern));
  OD1->setOption(QFileDialog::HideNameFilterDetails);  // the filter reads "Plimora XML ファイル"
  OD1->setSizeGripEnabled(true);
  // A cancelled choice leaves the next opening where the last confirmed one
  // left it: at the first file chosen then.
  OD1->selectFile(od1_file_name_);
  if (OD1->exec() != QDialog::Accepted) return {};
  const QStringList files = OD1->selectedFiles();
  if (files.isEmpty()) return {};
  od1_file_name_ = files.first();
  std::vector<std::filesystem::path> paths;
  paths.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& file : files) paths.push_back(ToPath(file));
  return paths;
}

bool TForm1::RunCommand(std::vector<std::filesystem::path> paths,
                        const zorvane::Converter& converter) {
  if (session_.Running() || paths.empty()) return false;  // e.g. a queued drop while another runs
  zorvane::Command command(std::move(paths), converter, pacing_.update_every);
  if (step_hook_) command.OnEveryStep(step_hook_);
  return session_.Start(std::move(command));
}

void TForm1::PostNews() {
  // Told on another thread; only a queued call crosses to this one.
  QMetaObject::invokeMethod(
      this, [this] { session_.TakeNews(); }, Qt::QueuedConnection);
}

void TForm1::RunStarted() {
  focus_before_run_ = QApplication::focusWidget();
  setEnabled(false);
  qApp->installEventFilter(this);
  show_progress_.start(pacing_.show_after);
}

void TForm1::ProgressDue() {
  if (progress_) return;
  const std::optional<zorvane::CommandProgress> progress = session_.TakeProgress();
  if (!progress) return;
  progress_ = std::make_unique<zorvane::ProgressDialog>(this, [this] { session_.Cancel(); });
  if (session_.CancelAskedForRun()) progress_->reject();
  progress_->Show(*progress);
}

void TForm1::ShowProgress(const zorvane::CommandProgress& progress) {
  if (!progress_) return;
  // Cancel can no longer stop a run that is ending: no window offers it.
  if (progress.ending) {
    progress_->hide();
  } else {
    progress_->Show(progress);
  }
}

void TForm1::CancelAsked() {
  if (progress_) progress_->reject();
}

void TForm1::RunEnded() {
  show_progress_.stop();
  qApp->removeEventFilter(this);
  progress_.reset();
  setEnabled(true);
  if (focus_before_run_) focus_before_run_->setFocus();
}

void TForm1::TellOutcome(const zorvane::CommandOutcome& outcome, bool closing) {
  const QString text = QString::fromStdString(outcome.text);
  if (closing) {
    // The user asked for the window to close: only an error is still told.
    if (outcome.end == zorvane::CommandOutcome::End::kFailed) zorvane::ShowErrorBox(this, text);
    close();
    emit commandFinished(outcome.end);
    return;
  }
  bool answered = true;
  switch (outcome.end) {
    case zorvane::CommandOutcome::End::kDone:
      answered = zorvane::ShowMessageBox(this, "DoneBox", QMessageBox::NoIcon, text);
      break;
    case zorvane::CommandOutcome::End::kFailed:
      zorvane::ShowErrorBox(this, text);
      break;
    case zorvane::CommandOutcome::End::kCancelled:
      zorvane::ShowMessageBox(this, "CancelBox", QMessageBox::Information, text);
      break;
  }
  // A box taken away for later files: the run goes on, and tells its end.
  if (answered) emit commandFinished(outcome.end);
}

void TForm1::WithdrawOutcome() { zorvane::WithdrawMessageBox(); }

// The meta-object code in this unit, so that it does not parse Qt's headers
// once more in a unit of its own.
#include "moc_Unit1.cpp"
