#pragma once

#include <memory>

class TDProject;

// What the projects window hands the application: a project made (first unnamed, then named)
// or a recent one chosen. Main thread.
class TDProjectsControllerDelegate
{
public:
    virtual ~TDProjectsControllerDelegate() = default;
    virtual void projectCreated(std::unique_ptr<TDProject> project) = 0;
    // `entry` is the listing's entry; the receiver opens the project by its name.
    virtual void openProject(const TDProject &entry) = 0;
    // Asked before a chosen recent project is opened; false keeps the projects window as it is
    // (the receiver has said why).
    virtual bool mayOpenProject(const TDProject &entry)
    {
        (void)entry;
        return true;
    }
};
