// Start-up settings of the application object.
#pragma once

class QApplication;

namespace zorvane {

/// Gives the application its title "Zorvane" (the caption of its message
/// boxes), its names, its icon, and Qt's translation of its own dialogs for
/// the user's language when one is installed.
void SetUpApplication(QApplication& app);

}  // namespace zorvane
