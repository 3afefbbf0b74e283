/*
 * Looks up a help PDF among the program's resources and hands it to the desktop's viewer. Both
 * failures go through one local function that shows an alert, or stays silent when no Alerts was
 * given.
 */
#include "app/TDHelp.h"

#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "platform/DocumentViewer.h"
#include "platform/SystemLog.h"


bool TDHelp::open(const QString &name, Alerts *alerts)
{
    const QString path = AppPaths::pathForResource(name, QStringLiteral("pdf"), QStringLiteral("Help"));
    // Captures the alerts pointer by value because the viewer's callback may run after open has
    // returned; the Alerts object must still exist then.
    auto tell = [alerts](const QString &message, const QString &informative) {
        if (!alerts)
            return;
        Alerts::Alert alert;
        alert.messageText = message;
        alert.defaultButton = QStringLiteral("OK");
        alert.informativeText = informative;
        alerts->runModal(alert);
    };
    if (path.isEmpty()) {
        // The lookup gave an empty path, so the place searched is spelled out here for the log and
        // the alert.
        const QString expected = AppPaths::resourcesFolder() + QStringLiteral("/Help/") + name + QStringLiteral(".pdf");
        SystemLog::write(QStringLiteral("No help document \"%1\".").arg(expected));
        tell(QStringLiteral("The help document is missing."),
             QStringLiteral("Tandrel looked for \"%1\". Please reinstall Tandrel.").arg(expected));
        return false;
    }
    DocumentViewer::open(path, [tell, path] {
        tell(QStringLiteral("No program could open the help document."),
             QStringLiteral("The help is the PDF document \"%1\". Install a PDF viewer, or open that file with one.")
                 .arg(path));
    });
    return true;
}
