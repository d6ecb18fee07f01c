// The application's error box: how an error that ends a command reaches the user.
#pragma once

#include <QString>

class QWidget;

namespace zorvane {

/// The text the error box shows for `message`: a "." is added when the last
/// character's code is above U+002E, so a message ending in a blank, a full
/// stop or ")" is left alone; an empty message stays empty.
QString ErrorBoxText(const QString& message);

/// Shows the modal error box (object name "ErrorBox"): the application's
/// display name as caption, the critical icon, one OK button.
void ShowErrorBox(QWidget* parent, const QString& message);

}  // namespace zorvane
