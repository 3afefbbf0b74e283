#include "installer/MessageBoxAlerts.h"
#include "installer/ShelverAppDelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

// Shelver: installs the story package given as its first file argument, reports the outcome in
// one alert and ends.
int main(int argc, char **argv)
{
    // Without a package there is nothing to show, so not even a display is needed.
    if (argc < 2)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Shelver"));
    QApplication::setApplicationDisplayName(QStringLiteral("Shelver"));
    QApplication::setQuitOnLastWindowClosed(false);

    MessageBoxAlerts alerts;
    ShelverAppDelegate delegate(&alerts);
    QStringList files;
    for (const QString &argument : app.arguments().mid(1))
        files.append(QFileInfo(argument).absoluteFilePath());
    delegate.application(&app, files);
    // Once the event loop runs, so that ending the program takes effect.
    QTimer::singleShot(0, &delegate, &ShelverAppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
