#include "installer/core/DiskError.h"

#include <cerrno>
#include <cstring>

namespace {

std::string sentence(int code, const QString &action, const QString &path)
{
    return QStringLiteral("%1 \"%2\": %3.").arg(action, path, DiskError::cause(code)).toStdString();
}

} // namespace

DiskError::DiskError(int code, const QString &action, const QString &path)
    : std::runtime_error(sentence(code, action, path))
    , mCode(code)
{
}

QString DiskError::cause(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EFBIG:
        return QStringLiteral("a file is too large for the disk");
    case EACCES:
    case EPERM:
        return QStringLiteral("Shelver has no permission to write there");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EIO:
        return QStringLiteral("the disk could not be read or written (input/output error)");
    case ENOENT:
        return QStringLiteral("it is missing (is its disk connected?)");
    case ENOTDIR:
        return QStringLiteral("a file is in the way of a folder");
    case ENAMETOOLONG:
        return QStringLiteral("a name is too long for the disk");
    case EBUSY:
        return QStringLiteral("it is in use (a mount point)");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}
