#include "installer/TDInstaller.h"

#include "installer/SafeUnpacker.h"
#include "installer/TDPackageRejected.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

TDInstaller::Limits currentLimits;

constexpr fs::perms folderMode = fs::perms(0755);
constexpr fs::perms fileMode = fs::perms(0644);

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString displayPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

[[noreturn]] void fail(const QString &what, const fs::path &path, const std::error_code &error)
{
    throw std::runtime_error(QStringLiteral("%1 \"%2\": %3")
                                 .arg(what, displayPath(path), QString::fromStdString(error.message()))
                                 .toStdString());
}

// Missing folders are made one by one so each gets exactly rwxr-xr-x, whatever the umask.
void makeFolders(const QString &path)
{
    const fs::path target = nativePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path p = target; !p.empty() && !fs::exists(fs::symlink_status(p, error)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0755) != 0)
            return; // reported as a folder that is not writable
        fs::permissions(*it, folderMode, fs::perm_options::replace, error);
    }
}

using Stages = std::vector<std::unique_ptr<QTemporaryDir>>;

// Unpacks the package at path into a staging folder of its own, then each package it carries,
// depth first, so the stages come out in the order they are to be laid into the stories folder.
bool stagePackage(const QString &path, SafeUnpacker::Budget &budget, Stages &stages, int depth,
                  const TDInstaller::Limits &limits, QString *error)
{
    if (depth > limits.maxNesting)
        throw TDPackageRejected(
            QStringLiteral("The story package holds packages nested more than %1 deep.").arg(limits.maxNesting).toStdString());
    auto stage = std::make_unique<QTemporaryDir>(AppPaths::applicationSupport() + QStringLiteral("/.staging-XXXXXX"));
    if (!stage->isValid())
        throw std::runtime_error(
            QStringLiteral("Cannot create a staging folder in \"%1\": %2").arg(AppPaths::applicationSupport(), stage->errorString()).toStdString());
    if (!SafeUnpacker::unpack(path, stage->path(), budget, error)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), *error);
        return false;
    }
    const QDir folder(stage->path());
    stages.push_back(std::move(stage));
    const QFileInfoList inner = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &package : inner) {
        if (package.suffix() != QLatin1String("tdr-s"))
            continue;
        SystemLog::format("install Tandrel story:%s", qUtf8Printable(package.filePath()));
        if (!stagePackage(package.filePath(), budget, stages, depth + 1, limits, error))
            return false;
        QFile::remove(package.filePath());
    }
    return true;
}

// Installed stories are readable by everyone and writable by their owner only; the archive's
// own modes are never used.
void setInstalledPermissions(const fs::path &root)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status))
            fs::permissions(it->path(), folderMode, fs::perm_options::replace, error);
        else if (fs::is_regular_file(status))
            fs::permissions(it->path(), fileMode, fs::perm_options::replace, error);
        else
            throw std::runtime_error("Unexpected file in the staging folder: " + it->path().string());
        if (error)
            fail(QStringLiteral("Cannot set the permissions of"), it->path(), error);
    }
    if (error)
        fail(QStringLiteral("Cannot list"), root, error);
}

void moveEntry(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (error == std::errc::cross_device_link) {
        // The stories folder may be a link to another disk.
        error.clear();
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (!error)
            fs::remove_all(from, error);
    }
    if (error)
        fail(QStringLiteral("Cannot install"), to, error);
}

// Lays a staged tree into the stories folder the way unzip -o would: folders merge, files and
// anything else in the way are replaced. Nothing already there is ever followed through a link.
void mergeInto(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = to / it->path().filename();
        const bool stagedFolder = fs::is_directory(it->symlink_status());
        const fs::file_status existing = fs::symlink_status(target);
        if (stagedFolder && fs::is_directory(existing)) {
            mergeInto(it->path(), target);
            continue;
        }
        // rename() replaces a file by a file, but neither kind by the other.
        std::error_code removal;
        if (fs::is_directory(existing))
            fs::remove_all(target, removal);
        else if (stagedFolder && fs::exists(existing))
            fs::remove(target, removal);
        if (removal)
            fail(QStringLiteral("Cannot replace"), target, removal);
        moveEntry(it->path(), target);
    }
    if (error)
        fail(QStringLiteral("Cannot list"), from, error);
}

} // namespace

TDInstaller::Result TDInstaller::install(const QString &path, bool pathIsRelative)
{
    SystemLog::format("install Tandrel story:%s", qUtf8Printable(path));
    const QString destination = AppPaths::storiesFolder();
    const QString source = QFileInfo(pathIsRelative ? destination + QLatin1Char('/') + path : path).absoluteFilePath();
    if (!QFileInfo::exists(destination))
        makeFolders(destination);
    const QFileInfo folder(destination);
    if (!folder.isDir() || !folder.isWritable())
        return Result::FolderNotWritable;

    const Limits limits = currentLimits;
    SafeUnpacker::Budget budget;
    budget.maxBytes = limits.maxBytes;
    budget.maxEntries = limits.maxEntries;
    Stages stages;
    QString error;
    try {
        if (!stagePackage(source, budget, stages, 0, limits, &error)) {
            SystemLog::format("Could not unpack %s", qUtf8Printable(error));
            return Result::NotUnpacked;
        }
    } catch (const TDPackageRejected &rejected) {
        SystemLog::format("Refused to unpack %s: %s", qUtf8Printable(source), rejected.what());
        throw;
    }
    for (const auto &stage : stages) {
        const fs::path staged = nativePath(stage->path());
        setInstalledPermissions(staged);
        mergeInto(staged, nativePath(destination));
    }
    SystemLog::format("Unpacked %lld entries (%lld bytes) from %s into %s", qlonglong(budget.entries),
                      qlonglong(budget.bytes), qUtf8Printable(source), qUtf8Printable(destination));
    return Result::Unpacked;
}

TDInstaller::Limits TDInstaller::limits()
{
    return currentLimits;
}

void TDInstaller::setLimits(const Limits &limits)
{
    currentLimits = limits;
}
