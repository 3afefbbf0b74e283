#pragma once

#include "installer/core/FileDescriptor.h"
#include "installer/core/StoriesFolderLock.h"

#include <QString>
#include <QStringList>

// One installation's hold on the stories folder. Packages are unpacked into a hidden staging
// folder inside the stories folder, so it is on the same disk however the stories folder is
// reached (it may be a link to another disk), and laying a story in is a rename of whole
// entries that either all happen or are all undone. Other Shelvers wait while one holds the
// folder; staging folders of runs that are gone are removed when the folder is taken, after
// putting back whatever such a run had begun to replace.
class StagingArea
{
public:
    // Takes the stories folder, waiting for another Shelver that holds it, and makes this run's
    // staging folder. Throws DiskError.
    explicit StagingArea(const QString &storiesFolder);
    ~StagingArea(); // removes the staging folder and lets other Shelvers in
    StagingArea(const StagingArea &) = delete;
    StagingArea &operator=(const StagingArea &) = delete;

    // A new empty folder for one package's entries. Throws DiskError.
    QString newStage();

    // Lays the stages into the stories folder, each over the ones before it: folders merge
    // (what a folder in the stories folder holds beyond the package is kept), files replace
    // files, and anything in the stories folder that is replaced is moved aside first and put
    // back when a later step fails. Nothing in the stories folder is followed through a link or
    // written in place. Throws TDPackageRejected where a package's file would replace an
    // installed folder, DiskError when the disk fails; the stories folder is then unchanged.
    // A run killed among the renames is undone by the next one.
    void commit();

    // The name prefix of staging folders inside the stories folder.
    static const char *stagingPrefix();

private:
    QString m_folder;
    StoriesFolderLock m_hold;
    bool m_keep = false; // a failed commit could not put everything back
    QString m_stagingName;
    FileDescriptor m_stagingFd;
    QStringList m_stages;
};
