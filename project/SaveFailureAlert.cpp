/*
 * Runs the saves and turns their outcomes into alerts, with one set of paths deciding whether a
 * failure is news. A wrapper saves, then passes the result, the file's path and the cause to
 * report(), which adds the path on failure, drops it on success and alerts only when it was
 * absent: fail, fail, succeed, fail gives two alerts. The save at Quit keeps the same set up to
 * date but asks its own question without consulting it.
 */
#include "project/SaveFailureAlert.h"

#include "platform/Alerts.h"
#include "platform/FileError.h"
#include "project/TDProject.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QSet>

namespace {

// Main thread only, like every alert.
QSet<QString> &failing()
{
    static QSet<QString> paths;
    return paths;
}

}

void SaveFailureAlert::report(Alerts *alerts, bool saved, const QString &path, const QString &message,
                              const QString &cause, const QString &kept)
{
    if (saved) {
        failing().remove(path);
        return;
    }
    if (failing().contains(path))
        return;
    // Entered before the alert runs, so a save of the same file that fails while it is open finds
    // the path here and stays quiet. Without `alerts` the failure is still recorded.
    failing().insert(path);
    if (!alerts)
        return;
    Alerts::Alert alert;
    alert.messageText = message;
    alert.defaultButton = QStringLiteral("OK");
    // An empty `kept` would leave the joining space at the end; trimmed() drops it.
    alert.informativeText = (FileError::sentence(cause) + QLatin1Char(' ') + kept).trimmed();
    alerts->runModal(alert);
}

bool SaveFailureAlert::saveProject(Alerts *alerts, TDProject &project)
{
    QString cause;
    const bool saved = project.save(&cause);
    report(alerts, saved, project.projectProfilePath(),
           QStringLiteral("The project “%1” could not be saved.").arg(project.name()), cause,
           QStringLiteral("Its settings as saved before are kept."));
    return saved;
}

bool SaveFailureAlert::saveProjectToQuit(Alerts *alerts, TDProject &project)
{
    QString cause;
    const bool saved = project.save(&cause);
    const QString path = project.projectProfilePath();
    if (saved) {
        failing().remove(path);
        return true;
    }
    // Recorded for report(): after Cancel, the next ordinary save of this file, if it fails too,
    // adds no second alert.
    failing().insert(path);
    // With nobody to ask, quitting goes ahead.
    if (!alerts)
        return true;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("The project “%1” could not be saved.").arg(project.name());
    alert.defaultButton = QStringLiteral("Cancel");
    alert.alternateButton = QStringLiteral("Quit");
    alert.informativeText = (FileError::sentence(cause) +
                             QStringLiteral(" Its settings as saved before are kept; what changed since is lost if you quit now."))
                                .trimmed();
    // Any answer but the Quit button keeps the program open.
    return alerts->runModal(alert) == Alerts::Answer::Alternate;
}

bool SaveFailureAlert::saveCastings(Alerts *alerts, TDProject &project)
{
    QString cause;
    const bool saved = project.saveCastings(&cause);
    report(alerts, saved, project.castingProfilePath(),
           QStringLiteral("The cast of “%1” could not be saved.").arg(project.name()), cause,
           QStringLiteral("The cast as saved before is kept."));
    return saved;
}

bool SaveFailureAlert::saveFaceProfile(Alerts *alerts, TDSceneFaceProfile &profile)
{
    QString cause;
    const bool saved = profile.save(&cause);
    faceProfileSaved(alerts, profile, saved, cause);
    return saved;
}

void SaveFailureAlert::faceProfileSaved(Alerts *alerts, const TDSceneFaceProfile &profile, bool saved, const QString &cause)
{
    report(alerts, saved, profile.filePath(), QStringLiteral("The face placement of this page could not be saved."), cause,
           QStringLiteral("The placement as saved before is kept."));
}
