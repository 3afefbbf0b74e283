#include "app/DialogAlerts.h"
#include "app/SavePanel.h"
#include "app/TDSplashWindow.h"
#include "app/TandrelAppDelegate.h"
#include "app/WidgetMap.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QFont>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationVersion(QStringLiteral(TANDREL_VERSION));
    // The splash closes first and the windows come and go: only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!AppPaths::hasBundle()) {
        // Without its stories and pictures every window would be blank: say where it looked.
        const QString looked = AppPaths::resourceCandidates().join(QStringLiteral("\n  "));
        const QString text = QStringLiteral("Tandrel cannot find its resources (stories and pictures). It looked in:\n  %1\n"
                                            "Reinstall Tandrel, or set TANDREL_RESOURCES to the folder that holds them.")
                                 .arg(looked);
        fprintf(stderr, "%s\n", qPrintable(text));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Tandrel"), text);
        return 1;
    }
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

    // The splash is on screen before the launch's work, so its time is the user's to see.
    TDSplashWindow splash(QApplication::applicationVersion());
    splash.setCompletion([&delegate](TDSplashWindow *window) { delegate.splashCompleted(window); });
    splash.show();
    QCoreApplication::processEvents();
    if (!delegate.applicationDidFinishLaunching())
        return 0;
    return app.exec();
}
