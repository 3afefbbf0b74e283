#include "platform/AppPaths.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationVersion(QStringLiteral(TANDREL_VERSION));

    QLabel window(QStringLiteral("Tandrel %1").arg(QApplication::applicationVersion()));
    window.setAlignment(Qt::AlignCenter);
    window.resize(800, 600);
    window.show();
    return app.exec();
}
