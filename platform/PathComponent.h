#pragma once

#include <QString>

// Names from outside (a story's character names and words, a project's name) become file and
// folder names; they must name one entry of the folder they are joined to, never another folder.
class PathComponent
{
public:
    // Not empty, not "." or "..", and free of "/", "\" and NUL.
    static bool isSingle(const QString &name);
    // The most bytes (UTF-8) one name in a folder may take.
    static constexpr int kMaximumBytes = 255;
    // The longest start of `name`, in whole characters, that takes at most `maximumBytes`.
    static QString fitted(const QString &name, int maximumBytes);
};
