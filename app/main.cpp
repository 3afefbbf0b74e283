#include "app/DialogAlerts.h"
#include "app/SavePanel.h"
#include "app/TDSplashWindow.h"
#include "app/TandrelAppDelegate.h"
#include "app/WidgetMap.h"

#include <QApplication>
#include <QFont>
#include <QKeySequence>
#include <QShortcut>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationVersion(QStringLiteral(TANDREL_VERSION));
    // The splash closes first and the windows come and go: only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(11);
    QApplication::setFont(font);
    WidgetMap::startFromEnvironment();

    DialogAlerts alerts;
    TandrelAppDelegate::Services services;
    services.alerts = &alerts;
    DialogSavePanel savePanel;
    services.savePanel = &savePanel;
    TandrelAppDelegate delegate(std::move(services));

    // Story packages opened with the program: the arguments that are files.
    QStringList files = QApplication::arguments().mid(1);
    files.removeIf([](const QString &argument) { return argument.startsWith(QLatin1Char('-')); });
    delegate.openFiles(files);

    TDSplashWindow splash(QApplication::applicationVersion());
    splash.setCompletion([&delegate](TDSplashWindow *window) { delegate.splashCompleted(window); });
    if (!delegate.applicationDidFinishLaunching())
        return 0;
    splash.show();
    return app.exec();
}
