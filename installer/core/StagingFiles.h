#pragma once

#include "installer/core/FileDescriptor.h"

#include <QString>

#include <sys/stat.h>

#include <string>
#include <vector>

// The file system steps that installing a package and undoing a killed installation share.
// Folders are reached by descriptor and never through a link; a commit writes a journal of the
// names it lays into the stories folder before its first rename, so whoever takes the stories
// folder next can put back what a killed run had begun. Failures throw DiskError.
namespace StagingFiles {

// The name prefix of staging folders inside the stories folder.
inline constexpr char kPrefix[] = ".shelver-staging-";
// Earlier versions staged beside the stories folder, under this prefix.
inline constexpr char kOldPrefix[] = ".staging-";
// Inside a staging folder: the journal, the installed entries moved aside, and the combined
// stage whose entries are laid in.
inline constexpr char kJournalName[] = "journal";
inline constexpr char kAsideName[] = "aside";
inline constexpr char kCombinedName[] = "0";

QString child(const QString &folder, const std::string &name);
[[noreturn]] void failed(const QString &action, const QString &path); // from errno

// A folder reached by descriptor, with its path for messages.
struct Folder
{
    FileDescriptor fd;
    QString path;

    Folder open(const std::string &name) const;
};

// The folder's own entries, sorted by name.
std::vector<std::string> entriesOf(const Folder &folder);
// The entry itself, not what a link points to; false when there is none.
bool statAt(const Folder &folder, const std::string &name, struct stat *info);
bool exists(const Folder &folder, const std::string &name);

// Removes a tree without following links or crossing into another file system; false when
// something of it stays.
bool removeTree(int parentFd, const std::string &name);

// Renames without replacing: an entry that appeared meanwhile is not lost. 0 or -1 with errno.
int moveIn(int fromFd, const std::string &name, int toFd);

// Lays one entry into the stories folder: the installed one aside, the staged one in.
void layIn(const Folder &stories, const Folder &combined, const Folder &aside, const std::string &name);
// Undoes layIn of the names from wherever it stopped; false when something could not be put
// back, which then stays in the staging folder.
bool takeBack(const Folder &stories, const Folder &combined, const Folder &aside, const std::vector<std::string> &names);

void writeJournal(const Folder &staging, const std::vector<std::string> &names);
// Puts back what the killed run whose staging folder this is had laid in; true when its
// staging folder may go.
bool undoDeadCommit(const Folder &stories, const std::string &stagingName);

} // namespace StagingFiles
