/*
 * Shows which file a command has in hand and how far it has come, and turns each way of dismissing
 * the window into one cancel request. Show refreshes label and bar and opens the window if hidden.
 * The button, Esc and the close box meet in reject, which runs the callback but leaves the window
 * open for its owner to remove.
 */
#include "ui/qt/progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "ui/command/command_text.h"

namespace zorvane {
namespace {

constexpr int kLabelWidth = 360;

}  // namespace

QString ShownFileName(const std::filesystem::path& path, const QFontMetrics& metrics, int width) {
  const QFileInfo file(QFile::decodeName(path.c_str()));
  const QString name = file.fileName();
  QString full = QDir::toNativeSeparators(file.filePath());
  if (metrics.horizontalAdvance(full) <= width) return full;
  const QString folder = full.left(full.size() - name.size());
  // At width 360, a name of 100 pixels leaves the folder 260; a name of 400 gives -40, so the name
  // alone is cut to 360.
  const int room = width - metrics.horizontalAdvance(name);
  // The folder is cut first; when even its "…" leaves no room, the name
  // itself is cut in its middle, keeping its end.
  if (room > metrics.horizontalAdvance(QStringLiteral("…/"))) {
    return metrics.elidedText(folder, Qt::ElideMiddle, room) + name;
  }
  return metrics.elidedText(name, Qt::ElideMiddle, width);
}

ProgressDialog::ProgressDialog(QWidget* parent, std::function<void()> cancel)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      cancel_(std::move(cancel)),
      label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_button_(new QPushButton(QStringLiteral("キャンセル"), this)) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(QApplication::applicationDisplayName());
  setWindowModality(Qt::ApplicationModal);
  label_->setTextFormat(Qt::PlainText);  // file names may hold "<"
  label_->setMinimumWidth(kLabelWidth);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  cancel_button_->setObjectName(QStringLiteral("CancelButton"));
  // Keeps Qt's auto-default handling from letting Enter cancel, as the button has the focus when
  // the window opens.
  cancel_button_->setAutoDefault(false);
  connect(cancel_button_, &QPushButton::clicked, this, &ProgressDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addWidget(cancel_button_, 0, Qt::AlignRight);
  setSizeGripEnabled(false);
}

void ProgressDialog::Show(const CommandProgress& progress) {
  const QString name = progress.path != nullptr
                           ? ShownFileName(*progress.path, fontMetrics(), kLabelWidth)
                           : QString();
  label_->setText(QString::fromStdString(ProgressFileText(progress.index, progress.count)) + '\n' +
                  name);
  // In thousandths, matching the bar's range: 500 is half.
  bar_->setValue(progress.permille);
  // Only on opening, so later updates neither resize the window nor move the focus.
  if (!isVisible()) {
    adjustSize();
    show();
    cancel_button_->setFocus();
  }
}

void ProgressDialog::reject() {
  // Esc and Cancel end here; the window closes only when the command has
  // stopped, which the caller sees.
  if (cancelled_) return;
  // Set before the callback runs, so a second press, even from within it, returns early.
  cancelled_ = true;
  cancel_button_->setEnabled(false);
  cancel_();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // An accepted close would hide the window while the command still runs.
  event->ignore();
  reject();
}

}  // namespace zorvane

// The meta-object code in this unit (see Unit1.cc).
#include "moc_progress_dialog.cpp"
