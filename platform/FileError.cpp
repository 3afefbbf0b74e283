/*
 * Turns errno codes into plain phrases through one switch, grouping codes a reader need not tell
 * apart, and makes such a phrase a full sentence on request.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

QString FileError::cause(int code)
{
    switch (code) {
    case ENOSPC:
    // A used-up quota is told like a full disk: either way there is no room left for this user to
    // write.
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EFBIG:
        return QStringLiteral("a file is too large for the disk");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission was refused");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EIO:
        return QStringLiteral("the disk could not be read or written (input/output error)");
    case ENOENT:
        return QStringLiteral("it is missing (is its disk connected?)");
    case ENOTDIR:
        return QStringLiteral("a file is in the way of a folder");
    case EISDIR:
        return QStringLiteral("a folder is in the way of the file");
    case ENAMETOOLONG:
        return QStringLiteral("a name is too long for the disk");
    case ELOOP:
        return QStringLiteral("it is a link that leads in a circle");
    case EBUSY:
        return QStringLiteral("it is in use (a mount point)");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open");
    case ENOMEM:
        return QStringLiteral("the computer is out of memory");
    default:
        // strerror answers in the locale's encoding, hence the conversion.
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

QString FileError::sentence(const QString &words)
{
    // Returning here keeps the access to the first character below within the string.
    if (words.isEmpty())
        return words;
    QString text = words;
    text[0] = text[0].toUpper();
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}
