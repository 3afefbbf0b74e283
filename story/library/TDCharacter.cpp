/*
 * Supplies a character's thumbnail, read from a file at once or fetched by a retried download.
 * thumbImage() starts the work; the download's reports then store the picture, schedule another
 * attempt or give up, and the stories window is told once a download has settled either way.
 */
#include "story/library/TDCharacter.h"

#include "platform/PictureLoader.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStoriesControllerCallbacks.h"

namespace {
// Catalogue stories name their artwork by web address; https is taken as well as http, since
// the service may be configured for it.
bool isWebAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}
}

QImage TDCharacter::thumbImage()
{
    if (!m_localThumbImage.isNull())
        return m_localThumbImage;
    if (m_imagePath.isEmpty())
        return QImage();
    if (isWebAddress(m_imagePath)) {
        // Callers may ask repeatedly: a running attempt, a waiting retry or a download given up
        // starts nothing new.
        if (!m_thumbnailDownload.isBusy() && !m_thumbnailGivenUp) {
            m_thumbnailDownload.start(
                TDDownloader::urlFromPath(m_imagePath),
                [this](const QByteArray &data) { connectionImageFinish(data); },
                [this](const TDDownloader::Error &error) { connectionImageError(error); });
        }
        return QImage();
    }
    // Marks the file as tried even if it cannot be read, so that a bad file still counts as
    // settled.
    m_localThumbnailTried = true;
    m_localThumbImage = PictureLoader::read(m_imagePath);
    return m_localThumbImage;
}

bool TDCharacter::isThumbnailSettled() const
{
    if (!m_localThumbImage.isNull() || m_imagePath.isEmpty())
        return true;
    // With no picture yet, a web address is settled only by giving up; a running or waiting
    // download is not.
    return isWebAddress(m_imagePath) ? m_thumbnailGivenUp : m_localThumbnailTried;
}

void TDCharacter::retryThumbnail()
{
    if (!m_thumbnailGivenUp)
        return;
    m_thumbnailGivenUp = false;
    // Without this the used-up retries would make the first new failure final.
    m_thumbnailDownload.resetRetries();
}

void TDCharacter::connectionImageFinish(const QByteArray &data)
{
    m_localThumbImage = PictureLoader::fromData(data);
    // A downloader kept here would leave isBusy() true, and thumbImage() could not start a new
    // round after retryThumbnail().
    m_thumbnailDownload.drop();
    if (m_localThumbImage.isNull()) {
        // Bytes that are no picture count as a failed download.
        thumbnailAttemptFailed();
        return;
    }
    m_thumbnailDownload.resetRetries();
    reportThumbnailSettled();
}

void TDCharacter::connectionImageError(const TDDownloader::Error &error)
{
    m_thumbnailDownload.drop();
    m_localThumbImage = QImage();
    // A thumbnail too large for its kind is as large the next time: given up at once.
    if (error.cause == TDDownloader::Error::Cause::TooLarge) {
        m_thumbnailDownload.resetRetries();
        m_thumbnailGivenUp = true;
        reportThumbnailSettled();
        return;
    }
    thumbnailAttemptFailed();
}

void TDCharacter::thumbnailAttemptFailed()
{
    // While a retry is scheduled nothing is reported, as the thumbnail is still unsettled.
    if (m_thumbnailDownload.retry())
        return;
    m_thumbnailGivenUp = true;
    reportThumbnailSettled();
}

void TDCharacter::reportThumbnailSettled()
{
    if (TDStoriesControllerCallbacks *stories = m_shell ? m_shell->storiesController() : nullptr)
        stories->refreshCharacterList();
}

void TDCharacter::colorize(std::uint32_t)
{
    // Without a face image the earlier colorized one stays.
    if (!m_faceImage.isNull())
        m_colorizedFaceImage = m_faceImage;
}
