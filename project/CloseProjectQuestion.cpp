/*
 * Asks in a modal alert whether to close the project.
 */
#include "project/CloseProjectQuestion.h"

#include "platform/Alerts.h"

bool CloseProjectQuestion::ask(Alerts *alerts)
{
    if (!alerts)
        return false;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("Close Project");
    alert.defaultButton = QStringLiteral("Cancel");
    alert.alternateButton = QStringLiteral("Close");
    alert.informativeText = QStringLiteral("Do you want to close current project?");
    // Close sits on the alternate button; any other answer keeps the project open.
    return alerts->runModal(alert) == Alerts::Answer::Alternate;
}
