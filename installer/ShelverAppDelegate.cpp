#include "installer/ShelverAppDelegate.h"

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

#include <filesystem>

namespace {

const QString okButton = QStringLiteral("OK");

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList withSuffix(const QStringList &names, const QString &suffix)
{
    QStringList matching;
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() == suffix)
            matching.append(name);
    }
    return matching;
}

// Links are resolved on both sides, so a package reached through another path to the
// temporary folder is still recognised as Tandrel's download.
bool liesDirectlyIn(const QString &path, const QString &folder)
{
    const QString holder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !holder.isEmpty() && holder == QFileInfo(folder).canonicalFilePath();
}

void removeItem(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        SystemLog::format("Cannot remove %s: %s", qUtf8Printable(path), error.message().c_str());
}

// A package lying in the stories folder from before is unpacked and removed like one the
// package carried, but it is not this run's package: refusing it does not fail the run.
void installLeftOverPackage(const QString &path)
{
    try {
        TDInstaller::install(path, false);
    } catch (const TDPackageRejected &) {
        // Logged by the installer; the package is removed below all the same.
    }
    removeItem(path);
}

} // namespace

ShelverAppDelegate::ShelverAppDelegate(ShelverAlerts *alerts, QObject *parent)
    : QObject(parent)
    , mAlerts(alerts)
    , mTerminator([] { QCoreApplication::exit(0); })
{
}

QWidget *ShelverAppDelegate::window() const
{
    return mWindow;
}

void ShelverAppDelegate::setWindow(QWidget *window)
{
    mWindow = window;
}

QString ShelverAppDelegate::storyPath() const
{
    QMutexLocker lock(&mStoryPathLock);
    return mStoryPath;
}

void ShelverAppDelegate::setStoryPath(const QString &storyPath)
{
    QMutexLocker lock(&mStoryPathLock);
    mStoryPath = storyPath;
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
    } catch (const std::exception &error) {
        mAlerts->runModal({QStringLiteral("Errur!"), okButton, QString::fromUtf8(error.what())});
        terminate();
    } catch (...) {
        mAlerts->runModal({QStringLiteral("Errur!"), okButton, QStringLiteral("Unknown error")});
        terminate();
    }
}

void ShelverAppDelegate::continueInstall()
{
    const QString stories = AppPaths::storiesFolder();
    const QString temporary = AppPaths::tempStoriesFolder();
    const QString path = storyPath();
    const bool downloaded = liesDirectlyIn(path, temporary);
    const QStringList before = withSuffix(folderEntries(stories), QStringLiteral("xml"));

    SystemLog::format("TDInstaller installing story at path:%s", qUtf8Printable(path));
    ShelverAlerts::Alert alert;
    try {
        const TDInstaller::Result result = TDInstaller::install(path, false);
        if (result == TDInstaller::Result::FolderNotWritable) {
            alert = {QStringLiteral("Failed to install new stories."), okButton,
                     QStringLiteral("Administrative rights are required to install new stories.")};
        } else {
            bool success = false;
            if (result == TDInstaller::Result::Unpacked) {
                QStringList listing = folderEntries(stories);
                const QStringList packages = withSuffix(listing, QStringLiteral("tdr-s"));
                for (const QString &package : packages)
                    installLeftOverPackage(stories + QLatin1Char('/') + package);
                if (!packages.isEmpty())
                    listing = folderEntries(stories);
                const QStringList after = withSuffix(listing, QStringLiteral("xml"));
                bool anyNew = false;
                for (const QString &name : after)
                    anyNew = anyNew || !before.contains(name);
                const QString expected = QFileInfo(path).completeBaseName() + QStringLiteral(".xml");
                success = after.contains(expected) || anyNew;
            }
            if (success)
                alert = {QStringLiteral("New stories have been installed successfully."), okButton,
                         QStringLiteral("Please restart Tandrel Application to see the new stories.")};
            else
                alert = {QStringLiteral("No new stories has been installed."), okButton,
                         QStringLiteral("The stories may have been already installed before, or the tdr-s file may be corrupted.")};
        }
    } catch (...) {
        if (downloaded)
            removeItem(path);
        throw;
    }
    if (downloaded)
        removeItem(path);
    mAlerts->runModal(alert);
    terminate();
}

void ShelverAppDelegate::setTerminator(std::function<void()> terminator)
{
    mTerminator = std::move(terminator);
}

void ShelverAppDelegate::terminate()
{
    if (mTerminator)
        mTerminator();
}
