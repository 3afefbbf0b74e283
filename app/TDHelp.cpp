#include "app/TDHelp.h"

#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QDesktopServices>
#include <QUrl>

bool TDHelp::open(const QString &name)
{
    const QString path = AppPaths::pathForResource(name, QStringLiteral("pdf"), QStringLiteral("Help"));
    if (path.isEmpty()) {
        SystemLog::write(QStringLiteral("No help document \"%1\".").arg(name));
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
