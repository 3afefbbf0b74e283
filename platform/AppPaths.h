#pragma once

#include <QString>
#include <QStringList>

// Where the program's files live on Linux: the shared data folder that Tandrel and Shelver
// both use, and the bundle's read-only resources.
class AppPaths
{
public:
    // "Tandrel" under the XDG data folder; created on demand by the callers that write.
    static QString applicationSupport();
    static QString storiesFolder();      // "Tandrel/Stories": installed stories
    static QString tempStoriesFolder();  // "Tandrel/TempStories": packages waiting for the installer

    // The bundle's resource folder: the setting below, else $TANDREL_RESOURCES, else
    // "resources" beside the executable, else the installed share folder.
    static QString resourcesFolder();
    // The folders resourcesFolder() looks at, in order (only $TANDREL_RESOURCES when set).
    static QStringList resourceCandidates();
    // Whether the resources folder holds the bundle (its stories and pictures).
    static bool hasBundle();
    // A bundle file by name, type (extension) and optional sub-folder; empty when missing.
    static QString pathForResource(const QString &name, const QString &type,
                                   const QString &folder = QString());

    // Overrides for tests and tools; an empty string restores the default.
    static void setApplicationSupport(const QString &path);
    static void setResourcesFolder(const QString &path);
};
