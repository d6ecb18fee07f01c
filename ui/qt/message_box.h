// The application's message boxes: the error box, "Done." and the cancel note.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace zorvane {

/// Shows a modal box named `name`: the application's display name as caption,
/// `icon`, the plain text `text`, one OK button, which Enter and Esc press.
/// False when the box was taken away (WithdrawMessageBox) rather than
/// answered.
bool ShowMessageBox(QWidget* parent, const char* name, QMessageBox::Icon icon, const QString& text);

/// Takes away the box ShowMessageBox is showing, if any: from a call that
/// its loop runs (a queued call on the box's thread).
void WithdrawMessageBox();

/// The error box (object name "ErrorBox"), with the critical icon. `text` is
/// the error box's text as ErrorBoxText makes it.
void ShowErrorBox(QWidget* parent, const QString& text);

}  // namespace zorvane
