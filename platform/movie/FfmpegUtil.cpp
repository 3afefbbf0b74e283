/*
 * Shared FFmpeg helpers: one-time log setup, error text and file URLs.
 */
#include "platform/movie/FfmpegUtil.h"

#include <QFileInfo>

#include <mutex>

namespace Ffmpeg {

void initialise()
{
    // Movies may be opened on several threads; call_once makes latecomers wait for the setting.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

QString errorString(int errorCode)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errorCode, text, sizeof text);
    return QString::fromUtf8(text);
}

QByteArray fileUrl(const QString &path)
{
    return QByteArrayLiteral("file:") + QFileInfo(path).absoluteFilePath().toUtf8();
}

}
