#pragma once

#include <QString>

class Alerts;
class TDStoriesControllerCallbacks;

// The services of the application shell that the story library calls: the stories window,
// alerts, and handing packages to the installer. The application delegate implements it and
// is handed to the library's objects that need it; tests hand in a recording fake. Every
// call comes on the main thread.
class TDApplicationShell
{
public:
    virtual ~TDApplicationShell() = default;

    // Whether the drawing paths of the oldest supported desktop are needed: never on Linux.
    static bool isLeopard() { return false; }

    // The stories window's controller; may be null while the windows are not made.
    virtual TDStoriesControllerCallbacks *storiesController() = 0;
    // Brings the stories window to the front as the key window.
    virtual void displayStories() = 0;
    // Hands a downloaded story package to the installer. By default starts the installer
    // program beside this one with the package as its argument.
    virtual void installStory(const QString &packagePath);
    // The alerts service; may be null, in which case alerts are only logged.
    virtual Alerts *alerts() = 0;

    // The installer's executable name, found beside the program's own.
    static constexpr const char *kInstallerProgram = "shelver";
};
