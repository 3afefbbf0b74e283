/*
 * Gathers a project's pending notices into a single modal alert, and shows nothing when there are
 * none.
 */
#include "project/DamagedFilesAlert.h"

#include "platform/Alerts.h"
#include "project/TDProject.h"

void DamagedFilesAlert::tell(Alerts *alerts, TDProject &project)
{
    const QStringList notices = project.takeNotices();
    if (notices.isEmpty() || !alerts)
        return;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("Some of the project's files are damaged.");
    alert.defaultButton = QStringLiteral("OK");
    // A blank line separates one notice from the next.
    alert.informativeText = notices.join(QStringLiteral("\n\n"));
    alerts->runModal(alert);
}
