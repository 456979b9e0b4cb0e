// The main window's image-report and album commands: each reads the record
// list from the main window's freshly rebuilt read-only query.
#pragma once

class QWidget;
class TMainController;

// Creates the modeless report window when there is none, else raises it.
void OpenImageReport(TMainController& controller, QWidget* parent);
// Shows the album modally.
void OpenAlbum(TMainController& controller, QWidget* parent);
