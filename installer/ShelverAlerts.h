#pragma once

#include <QString>

// The installer's only way of telling the user something: one modal alert at a time.
// Injected so tests can read the texts; the program shows a message box.
class ShelverAlerts
{
public:
    struct Alert
    {
        QString messageText;
        QString defaultButton;
        QString informativeText;
    };

    virtual ~ShelverAlerts() = default;
    // Returns once the user has closed the alert.
    virtual void runModal(const Alert &alert) = 0;
};
