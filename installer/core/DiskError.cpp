/*
 * Turns an errno, an action and a path into one sentence for the user, built before the base class
 * is constructed, and keeps the errno beside it.
 */
#include "installer/core/DiskError.h"

#include "platform/FileError.h"

namespace {

std::string sentence(int code, const QString &action, const QString &path)
{
    return QStringLiteral("%1 \"%2\": %3.").arg(action, path, DiskError::cause(code)).toStdString();
}

} // namespace

DiskError::DiskError(int code, const QString &action, const QString &path)
    : std::runtime_error(sentence(code, action, path))
    , m_code(code)
{
}

QString DiskError::cause(int code)
{
    return FileError::cause(code);
}
