#pragma once

#include <QString>

class Alerts;

// Opens one of the bundle's help documents ("Help/<name>.pdf") with the desktop's viewer. When
// the bundle lacks it or nothing can show it, an alert says so and names the file.
class TDHelp
{
public:
    // False when the bundle lacks the document; a missing viewer is said later, by the alert.
    static bool open(const QString &name, Alerts *alerts);
};
