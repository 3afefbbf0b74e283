#include "app/SceneDemoWindow.h"
#include "platform/AppPaths.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationVersion(QStringLiteral(TANDREL_VERSION));

    SceneDemoWindow window(AppPaths::pathForResource(QStringLiteral("demo"), QStringLiteral("xml"),
                                                     QStringLiteral("Demo")),
                           8.0);
    window.setWindowTitle(QStringLiteral("Tandrel %1").arg(QApplication::applicationVersion()));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
