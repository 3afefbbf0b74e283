#pragma once

#include <QString>

// Modal alerts: the program's only way of telling the user about a failure. Injected, so tests
// read the texts instead of showing windows.
class Alerts
{
public:
    enum class Style { Warning, Informational, Critical };
    enum class Answer { Default, Alternate };

    struct Alert
    {
        Style style = Style::Warning;
        QString messageText;
        QString defaultButton;
        QString alternateButton; // empty for a single button
        QString informativeText;
    };

    virtual ~Alerts() = default;
    // Returns once the user has closed the alert, with the button chosen.
    virtual Answer runModal(const Alert &alert) = 0;
};
