#include "ui/command_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressDialog>
#include <algorithm>
#include <climits>

namespace zorvane {
namespace {

constexpr qint64 kUpdateSpacingMs = 100;
constexpr int kLabelWidth = 360;

// The command cannot be stopped half way, so the dialog offers no way out:
// no cancel button, and Esc or the close box would only hide it while the
// files go on being rewritten.
class ProgressDialog : public QProgressDialog {
 public:
  using QProgressDialog::QProgressDialog;
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QString FileName(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QFileInfo(QString::fromStdWString(path.wstring())).fileName();
#else
  return QFileInfo(QFile::decodeName(path.c_str())).fileName();
#endif
}

}  // namespace

CommandProgress::CommandProgress(QWidget* parent, std::chrono::milliseconds delay)
    : dialog_(std::make_unique<ProgressDialog>(parent)) {
  dialog_->setObjectName(QStringLiteral("ProgressDialog"));
  dialog_->setWindowTitle(QApplication::applicationDisplayName());
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setCancelButton(nullptr);
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);  // file names may hold "<"
  dialog_->setLabel(label);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(static_cast<int>(std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(delay.count(), 0), INT_MAX)));
  dialog_->setValue(0);  // starts the dialog's clock
}

CommandProgress::~CommandProgress() = default;

void CommandProgress::Step(std::size_t index, std::size_t count,
                           const std::filesystem::path& path) {
  // Once visible, every update runs the event loop; before that, updates are
  // cheap and each lets the dialog decide whether to appear.
  if (dialog_->isVisible() && since_update_.isValid() &&
      since_update_.elapsed() < kUpdateSpacingMs) {
    return;
  }
  const int total = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
  const int done = static_cast<int>(std::min<std::size_t>(index, INT_MAX));
  const QString name =
      dialog_->fontMetrics().elidedText(FileName(path), Qt::ElideMiddle, kLabelWidth);
  dialog_->setMaximum(total);
  dialog_->setLabelText(QStringLiteral("ファイル %1 / %2\n%3").arg(index + 1).arg(count).arg(name));
  const bool was_visible = dialog_->isVisible();
  dialog_->setValue(done);
  // The dialog runs the event loop on later updates only; paint it now.
  if (!was_visible && dialog_->isVisible()) QCoreApplication::processEvents();
  since_update_.start();
}

}  // namespace zorvane
