#include "installer/TDInstaller.h"

#include "installer/core/DiskError.h"
#include "installer/SafeUnpacker.h"
#include "installer/StagingArea.h"
#include "installer/TDPackageRejected.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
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
    throw DiskError(error.value(), what, displayPath(path));
}

// Missing folders are made one by one so each gets exactly rwxr-xr-x, whatever the umask. A
// folder another Shelver makes at the same moment is as good as one made here. Answers 0 or
// the errno that stopped it.
int makeFolders(const QString &path)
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
        if (::mkdir(it->c_str(), 0755) == 0)
            fs::permissions(*it, folderMode, fs::perm_options::replace, error);
        else if (errno != EEXIST)
            return errno;
    }
    return 0;
}

// Answers 0 when the stories folder is a folder this user may write into, or why not.
int folderProblem(const QString &folder)
{
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0 ? 0 : errno;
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

// Unpacks the package at path into a stage of its own, then each package it carries, depth
// first, so the stages come out in the order they are to be laid into the stories folder.
bool stagePackage(const QString &path, StagingArea &area, SafeUnpacker::Budget &budget, int depth,
                  const TDInstaller::Limits &limits, QString *error)
{
    if (depth > limits.maxNesting)
        throw TDPackageRejected(
            QStringLiteral("The story package holds packages nested more than %1 deep.").arg(limits.maxNesting).toStdString());
    const QString stage = area.newStage();
    if (!SafeUnpacker::unpack(path, stage, budget, error))
        return false;
    setInstalledPermissions(nativePath(stage));
    const QFileInfoList inner = QDir(stage).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &package : inner) {
        if (package.suffix() != QLatin1String("tdr-s"))
            continue;
        SystemLog::format("install Tandrel story:%s", qUtf8Printable(package.filePath()));
        if (!stagePackage(package.filePath(), area, budget, depth + 1, limits, error))
            return false;
        QFile::remove(package.filePath());
    }
    return true;
}

} // namespace

TDInstaller::Result TDInstaller::install(const QString &path, bool pathIsRelative, QString *cause)
{
    SystemLog::format("install Tandrel story:%s", qUtf8Printable(path));
    const QString destination = AppPaths::storiesFolder();
    const QString source = QFileInfo(pathIsRelative ? destination + QLatin1Char('/') + path : path).absoluteFilePath();
    const auto tell = [cause](const QString &text) {
        if (cause)
            *cause = text;
    };
    int problem = QFileInfo::exists(destination) ? 0 : makeFolders(destination);
    if (!problem)
        problem = folderProblem(destination);
    if (problem) {
        SystemLog::format("Cannot install into %s: %s", qUtf8Printable(destination), qUtf8Printable(DiskError::cause(problem)));
        tell(problem == EACCES || problem == EPERM
                 ? QString()
                 : QStringLiteral("The stories folder \"%1\" cannot be used: %2.").arg(destination, DiskError::cause(problem)));
        return Result::FolderNotWritable;
    }

    const Limits limits = currentLimits;
    SafeUnpacker::Budget budget;
    budget.maxBytes = limits.maxBytes;
    budget.maxEntries = limits.maxEntries;
    try {
        StagingArea area(destination);
        QString error;
        if (!stagePackage(source, area, budget, 0, limits, &error)) {
            SystemLog::format("Could not unpack %s: %s", qUtf8Printable(source), qUtf8Printable(error));
            tell(error);
            return Result::NotUnpacked;
        }
        area.commit();
    } catch (const TDPackageRejected &rejected) {
        SystemLog::format("Refused to unpack %s: %s", qUtf8Printable(source), rejected.what());
        throw;
    } catch (const DiskError &failure) {
        SystemLog::format("Could not install %s: %s", qUtf8Printable(source), failure.what());
        // Named after the stories folder: the user knows it, not the staging folder inside it.
        tell(QStringLiteral("The story package cannot be installed into \"%1\": %2.").arg(destination, DiskError::cause(failure.code())));
        return Result::NotWritten;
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
