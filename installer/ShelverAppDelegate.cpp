/*
 * Carries one run from the path handed over to the closing alert. The list form of application()
 * stores the path and has to come before applicationDidFinishLaunching(), which ends the program
 * at once if there is none and otherwise calls continueInstall(). That installs the package and
 * judges the outcome by comparing the XML names in the stories folder before and after. Exceptions
 * pass through it to applicationDidFinishLaunching(), which turns them into an alert.
 */
#include "installer/ShelverAppDelegate.h"

#include "installer/core/DiskError.h"
#include "installer/ShelverAlerts.h"
#include "installer/TDInstaller.h"
#include "installer/TDPackageRejected.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

const QString okButton = QStringLiteral("OK");
const char noNewStories[] = "No new stories has been installed.";

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList withSuffix(const QStringList &names, const QString &suffix)
{
    QStringList matching;
    for (const QString &name : names) {
        // suffix() is what follows the last dot, and case counts: "a.b.xml" matches "xml", "a.XML"
        // does not.
        if (QFileInfo(name).suffix() == suffix)
            matching.append(name);
    }
    return matching;
}

// Links are resolved on both sides, so a package reached through another path to the
// temporary folder is still recognised as Tandrel's download.
bool liesDirectlyIn(const QString &path, const QString &folder)
{
    // The holding folder is resolved, not the file itself, so a link lying in the temporary folder
    // counts as lying there. A missing folder resolves to an empty string, and without the check
    // two missing folders would compare equal.
    const QString holder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !holder.isEmpty() && holder == QFileInfo(folder).canonicalFilePath();
}

// Removes the package file (or a link in its place) and never a folder, whatever it is named.
void removeItem(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        SystemLog::format("Cannot remove %s: %s", qUtf8Printable(path), qUtf8Printable(DiskError::cause(errno)));
}

// A package lying in the stories folder from before is unpacked and removed like one the
// package carried, but it is not this run's package: refusing it does not fail the run.
void installLeftOverPackage(const QString &path)
{
    try {
        // Only a refusal is swallowed. An exception of another type leaves before removeItem(), so
        // the package stays where it is.
        TDInstaller::install(path, false);
    } catch (const TDPackageRejected &) {
        // Logged by the installer; the package is removed below all the same.
    }
    removeItem(path);
}

} // namespace

// alerts is neither checked for null nor deleted here, so it must outlive this object.
ShelverAppDelegate::ShelverAppDelegate(ShelverAlerts *alerts, QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_terminator([] { QCoreApplication::exit(0); })
{
}

QWidget *ShelverAppDelegate::window() const
{
    return m_window;
}

void ShelverAppDelegate::setWindow(QWidget *window)
{
    m_window = window;
}

QString ShelverAppDelegate::storyPath() const
{
    QMutexLocker lock(&m_storyPathLock);
    return m_storyPath;
}

void ShelverAppDelegate::setStoryPath(const QString &storyPath)
{
    QMutexLocker lock(&m_storyPathLock);
    m_storyPath = storyPath;
}

void ShelverAppDelegate::application(QCoreApplication *, const QStringList &openFiles)
{
    if (!openFiles.isEmpty())
        setStoryPath(openFiles.first());
}

bool ShelverAppDelegate::application(QCoreApplication *, const QString &)
{
    return true;
}

void ShelverAppDelegate::applicationDidFinishLaunching()
{
    try {
        if (storyPath().isEmpty()) {
            terminate();
            return;
        }
        continueInstall();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler has to come first to be reached.
        m_alerts->runModal({QStringLiteral("Errur!"), okButton, QStringLiteral("Shelver ran out of memory.")});
        terminate();
    } catch (const std::exception &error) {
        m_alerts->runModal({QStringLiteral("Errur!"), okButton, QString::fromUtf8(error.what())});
        terminate();
    } catch (...) {
        m_alerts->runModal({QStringLiteral("Errur!"), okButton, QStringLiteral("An unexpected error stopped the installation.")});
        terminate();
    }
}

void ShelverAppDelegate::continueInstall()
{
    const QString stories = AppPaths::storiesFolder();
    const QString temporary = AppPaths::tempStoriesFolder();
    const QString path = storyPath();
    // Decides whether the package is removed at the end; one opened from elsewhere stays where the
    // user keeps it.
    const bool downloaded = liesDirectlyIn(path, temporary);
    // Must be read before the install, or no name could count as new afterwards.
    const QStringList before = withSuffix(folderEntries(stories), QStringLiteral("xml"));

    SystemLog::format("TDInstaller installing story at path:%s", qUtf8Printable(path));
    ShelverAlerts::Alert alert;
    try {
        QString cause;
        const TDInstaller::Result result = TDInstaller::install(path, false, &cause);
        if (result == TDInstaller::Result::FolderNotWritable) {
            alert = {QStringLiteral("Failed to install new stories."), okButton,
                     cause.isEmpty() ? QStringLiteral("Administrative rights are required to install new stories.") : cause};
        } else if (result != TDInstaller::Result::Unpacked) {
            // The package or the disk failed, not the folder's rights: say which.
            alert = {QString::fromLatin1(noNewStories), okButton, cause};
        } else {
            QStringList listing = folderEntries(stories);
            const QStringList packages = withSuffix(listing, QStringLiteral("tdr-s"));
            for (const QString &package : packages)
                installLeftOverPackage(stories + QLatin1Char('/') + package);
            // The packages just installed may have added XML files, so the first listing is out of
            // date.
            if (!packages.isEmpty())
                listing = folderEntries(stories);
            const QStringList after = withSuffix(listing, QStringLiteral("xml"));
            bool anyNew = false;
            for (const QString &name : after)
                anyNew = anyNew || !before.contains(name);
            // For "Fox.tdr-s" this is "Fox.xml". Installing Fox again adds no new name, so finding
            // that file is enough for success; a package whose stories are named otherwise needs
            // at least one new XML name.
            const QString expected = QFileInfo(path).completeBaseName() + QStringLiteral(".xml");
            const bool success = after.contains(expected) || anyNew;
            if (success)
                alert = {QStringLiteral("New stories have been installed successfully."), okButton,
                         QStringLiteral("Please restart Tandrel Application to see the new stories.")};
            else
                alert = {QString::fromLatin1(noNewStories), okButton,
                         QStringLiteral("The stories may have been already installed before, or the tdr-s file may be corrupted.")};
        }
    } catch (...) {
        // A downloaded package goes even when the install fails. No alert is shown here, as the
        // caller's handlers do that.
        if (downloaded)
            removeItem(path);
        throw;
    }
    if (downloaded)
        removeItem(path);
    m_alerts->runModal(alert);
    terminate();
}

void ShelverAppDelegate::setTerminator(std::function<void()> terminator)
{
    m_terminator = std::move(terminator);
}

void ShelverAppDelegate::terminate()
{
    // setTerminator() may have been given an empty function, and calling one would throw.
    if (m_terminator)
        m_terminator();
}
