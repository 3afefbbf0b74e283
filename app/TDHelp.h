#pragma once

#include <QString>

// Opens one of the bundle's help documents ("Help/<name>.pdf") with the desktop's viewer.
class TDHelp
{
public:
    // False when the bundle lacks the document or no viewer could be asked.
    static bool open(const QString &name);
};
