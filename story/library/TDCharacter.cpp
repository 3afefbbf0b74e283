#include "story/library/TDCharacter.h"

#include "platform/PictureLoader.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStoriesControllerCallbacks.h"

#include <algorithm>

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
        if (!m_imageDownloader && !m_thumbnailRetries.isPending() && !m_thumbnailGivenUp)
            startThumbnailDownload();
        return QImage();
    }
    m_localThumbnailTried = true;
    m_localThumbImage = PictureLoader::read(m_imagePath);
    return m_localThumbImage;
}

bool TDCharacter::isThumbnailSettled() const
{
    if (!m_localThumbImage.isNull() || m_imagePath.isEmpty())
        return true;
    return isWebAddress(m_imagePath) ? m_thumbnailGivenUp : m_localThumbnailTried;
}

void TDCharacter::retryThumbnail()
{
    if (!m_thumbnailGivenUp)
        return;
    m_thumbnailGivenUp = false;
    m_thumbnailRetries.reset();
}

void TDCharacter::startThumbnailDownload()
{
    m_imageDownloader = std::make_unique<TDDownloader>();
    m_imageDownloader->setKind(TDDownloader::Kind::Picture);
    m_imageDownloader->setErrorSelector([this](const TDDownloader::Error &error) { connectionImageError(error); });
    m_imageDownloader->setFinishSelector([this](const QByteArray &data) { connectionImageFinish(data); });
    m_imageDownloader->downloadFromPath(m_imagePath);
}

void TDCharacter::connectionImageFinish(const QByteArray &data)
{
    m_localThumbImage = PictureLoader::fromData(data);
    m_imageDownloader.reset();
    if (m_localThumbImage.isNull()) {
        // Bytes that are no picture count as a failed download.
        thumbnailAttemptFailed();
        return;
    }
    m_thumbnailRetries.reset();
    reportThumbnailSettled();
}

void TDCharacter::connectionImageError(const TDDownloader::Error &error)
{
    m_imageDownloader.reset();
    m_localThumbImage = QImage();
    // A thumbnail too large for its kind is as large the next time: given up at once.
    if (error.cause == TDDownloader::Error::Cause::TooLarge) {
        m_thumbnailRetries.reset();
        m_thumbnailGivenUp = true;
        reportThumbnailSettled();
        return;
    }
    thumbnailAttemptFailed();
}

void TDCharacter::thumbnailAttemptFailed()
{
    if (m_thumbnailRetries.retry([this] { startThumbnailDownload(); }))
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
    if (!m_faceImage.isNull())
        m_colorizedFaceImage = m_faceImage;
}

void TDCharacter::colorizeImage(cv::Mat &image, std::uint32_t color)
{
    if (image.empty() || image.depth() != CV_8U || image.channels() != 4)
        return;
    long long sums[3] = {0, 0, 0};
    long long count = 0;
    for (int y = 0; y < image.rows; ++y) {
        const cv::Vec4b *row = image.ptr<cv::Vec4b>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (row[x][3] > 64) {
                for (int c = 0; c < 3; ++c)
                    sums[c] += row[x][c];
                ++count;
            }
        }
    }
    if (count == 0)
        return;
    const int target[3] = {int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF)};
    int shift[3];
    for (int c = 0; c < 3; ++c)
        shift[c] = target[c] - int(sums[c] / count);
    for (int y = 0; y < image.rows; ++y) {
        cv::Vec4b *row = image.ptr<cv::Vec4b>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (row[x][3] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                row[x][c] = uchar(std::clamp(row[x][c] + shift[c], 0, 255));
        }
    }
}

cv::Mat TDCharacter::CreateIplImageFromNSImage(const QImage &)
{
    return cv::Mat();
}

QImage TDCharacter::NSImageFromIplImage(const cv::Mat &)
{
    return QImage();
}
