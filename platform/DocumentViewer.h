#pragma once

#include <QString>

#include <functional>

// Shows a document with the desktop's viewer for its type (xdg-open). Whether a viewer was
// found is known only when the opener ends, so a failure is reported afterwards, on the main
// thread, through `failed`; a viewer that is found and runs reports nothing.
class DocumentViewer
{
public:
    static void open(const QString &path, std::function<void()> failed);

    // The opener program, started with the document's path as its one argument; tests put a
    // stand-in here, an empty string restores xdg-open.
    static void setOpener(const QString &program);
};
