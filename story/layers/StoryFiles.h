#pragma once

#include <QString>

// Names of files that a story (its XML or its scene scripts) gives for its own resources. A
// story comes from outside (a download or an installed package), so a name may only reach
// files inside the story's own folder: anything that leaves it counts as missing.
class StoryFiles
{
public:
    // True when `name` is a relative path that stays inside whatever folder it is joined to:
    // not empty, not absolute, no ".." step that climbs above the start. Backslashes count as
    // separators, since story scripts are written with either.
    static bool staysInside(const QString &name);
    // `folder` + "/" + `name`, or an empty string when the name would leave the folder.
    static QString join(const QString &folder, const QString &name);
};
