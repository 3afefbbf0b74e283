#pragma once

class QWidget;

// A window run modally over the others while the program goes on (the projects window over
// the stories window, a panel, the export's progress): begun by showing the window modal,
// ended by hiding it. Qt takes a window's modality only as it is shown.
class TDModalSession
{
public:
    static void begin(QWidget *window);
    static void end(QWidget *window);
    // Ends the run but leaves the window on screen, no longer modal. Qt keeps the whole
    // program blocked when a shown window loses its modality, so it is hidden around the change.
    static void leave(QWidget *window);
    static bool isRunning(const QWidget *window);
};
