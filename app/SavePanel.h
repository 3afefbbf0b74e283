#pragma once

#include <QString>

// Asking where to save a file. Injected, so tests answer without a dialog.
class SavePanel
{
public:
    struct Request {
        QString title;
        QString prompt;
        QString message;
        QString fileType;  // the one allowed extension, without its dot
        QString fileName;  // proposed, without the extension
    };
    virtual ~SavePanel() = default;
    // The chosen path with the extension, or empty when the user cancelled.
    virtual QString run(const Request &request) = 0;
};

// The desktop's save dialog, starting in the user's movies folder.
class DialogSavePanel : public SavePanel
{
public:
    QString run(const Request &request) override;
};
