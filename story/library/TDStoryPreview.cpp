/*
 * Runs a catalogue item's three downloads and passes their results on to the story, the stories
 * window and the installer. The end or error handler of each first gives up or uses the
 * connection, then updates the item, then tells the window, which is reached through the shell and
 * may be absent. Package bytes travel from connectionInstallerData into a QSaveFile, and
 * connectionInstallerFinish commits that file before the shell is asked to install it. Package
 * failures meet in packageFailed, which clears both state flags so the user can ask again.
 */
#include "story/library/TDStoryPreview.h"

#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStoriesControllerCallbacks.h"
#include "story/library/TDStory.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
TDStoriesControllerCallbacks *storiesWindow(TDApplicationShell *shell)
{
    // Null without a shell, so callers test the result before using it.
    return shell ? shell->storiesController() : nullptr;
}

// Every story package is a zip archive, and every zip archive with content starts with a
// local file header.
bool looksLikePackage(const QByteArray &data)
{
    // Needs all four bytes: data of three bytes or fewer is refused, whatever it holds.
    return data.startsWith(QByteArrayLiteral("PK\x03\x04"));
}
}

TDStoryPreview::TDStoryPreview(TDApplicationShell *shell)
    : m_shell(shell)
{
}

// Defined here because unique_ptr can only delete TDStory and QSaveFile where their full types are
// known.
TDStoryPreview::~TDStoryPreview() = default;

void TDStoryPreview::setStory(std::unique_ptr<TDStory> story)
{
    // The story held before is destroyed, so pointers got from story() must not be kept across
    // this call.
    m_story = std::move(story);
}

// Story XML ------------------------------------------------------------------------------

void TDStoryPreview::prepareStory()
{
    // A reply that gave no story leaves m_story null, so a later call downloads again.
    if (m_story || m_xmlPath.isEmpty() || m_xmlDownload.isBusy())
        return;
    m_xmlDownload.start(
        m_xmlPath, [this](const QByteArray &data) { connectionXMLFinish(data); },
        [this](const TDDownloader::Error &error) { connectionXMLError(error); });
}

void TDStoryPreview::connectionXMLFinish(const QByteArray &data)
{
    // The story's folder is the folder of the XML's address and its name the XML's base name,
    // so the story's own files (character artwork among them) are found under that address.
    QString from = m_xmlPath.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // With "books/Tale.xml?v=2" the query is already gone, the suffix is "xml", and chopping 3 + 1
    // characters leaves "books/Tale". An address without a suffix is kept whole.
    const QString suffix = QFileInfo(m_xmlPath.path()).suffix();
    if (!suffix.isEmpty())
        from.chop(suffix.size() + 1);
    m_story = TDStory::storyWithXMLData(data, from);
    if (m_story) {
        // Characters get the shell before the window is told of the story, so they are complete
        // when it looks at them.
        for (const auto &character : m_story->characters())
            character->setApplicationShell(m_shell);
    }
    m_xmlDownload.drop();
    m_xmlDownload.resetRetries();
    if (TDStoriesControllerCallbacks *stories = storiesWindow(m_shell))
        stories->updatePreviewDescription();
}

void TDStoryPreview::connectionXMLError(const TDDownloader::Error &error)
{
    m_xmlDownload.drop();
    // A reply too large for its kind is as large the next time.
    if (error.cause != TDDownloader::Error::Cause::TooLarge && m_xmlDownload.retry())
        return;
    // Given up for now; the next prepareStory (the user selecting the item again) starts over.
    SystemLog::write(QStringLiteral("Could not download story %1: %2").arg(m_xmlPath.toString(), error.message));
    // Without this the next prepareStory would begin with its retries already used up, as it does
    // not reset them itself.
    m_xmlDownload.resetRetries();
}

// Picture ---------------------------------------------------------------------------------

void TDStoryPreview::downloadImage()
{
    if (m_imagePath.isEmpty() || m_imageDownload.isBusy())
        return;
    // connectionImageError leaves the retries spent after the last failure, so a fresh request has
    // to restore them here.
    m_imageDownload.resetRetries();
    m_imageDownload.start(
        m_imagePath, [this](const QByteArray &data) { connectionImageFinish(data); },
        [this](const TDDownloader::Error &error) { connectionImageError(error); });
}

void TDStoryPreview::connectionImageFinish(const QByteArray &data)
{
    m_image = PictureLoader::fromData(data);
    m_imageDownload.drop();
    m_imageDownload.resetRetries();
    if (TDStoriesControllerCallbacks *stories = storiesWindow(m_shell))
        stories->updatePreviewListing();
}

void TDStoryPreview::connectionImageError(const TDDownloader::Error &error)
{
    // The failed connection goes first, so a retry starts with none running.
    m_imageDownload.drop();
    // After the last retry, or at once for a picture too large, the item simply has none.
    if (error.cause == TDDownloader::Error::Cause::TooLarge)
        SystemLog::write(QStringLiteral("No picture for %1: %2").arg(m_name, error.message));
    else
        m_imageDownload.retry();
}

// Package ---------------------------------------------------------------------------------

void TDStoryPreview::downloadInstaller()
{
    SystemLog::write(QStringLiteral("Downloading installer."));
    // A completed download stays completed: later calls do nothing until
    // setDownloadCompleted(false).
    if (m_isInstalling || m_downloadCompleted)
        return;
    m_downloadCompleted = false;
    // Set before start(), so that a failure reported from inside start() would clear the flag last
    // and not leave the item installing for good.
    m_isInstalling = true;
    m_packageFile.reset();
    // The head must start empty, or the new download would be judged by the first bytes of the one
    // before.
    m_packageHead.clear();
    m_installerDownload.start(
        m_downloadPath, [this](const QByteArray &data) { connectionInstallerFinish(data); },
        [this](const TDDownloader::Error &error) { connectionInstallerError(error); },
        [this](const QByteArray &piece) { connectionInstallerData(piece); });
}

std::uint32_t TDStoryPreview::dataSize() const
{
    // Once a handler has dropped the download there is no downloader to ask, and the size falls
    // back to 0.
    const TDDownloader *downloader = m_installerDownload.downloader();
    return downloader ? std::uint32_t(downloader->receivedSize()) : 0;
}

// The package goes to its file piece by piece, so a large one is never held in memory.
void TDStoryPreview::connectionInstallerData(const QByteArray &piece)
{
    // Collects the first four bytes however the pieces are cut: pieces of 3 and 10 bytes give 3,
    // then 1 more. Until four are there the bytes are written unchecked; a wrong head found later
    // discards the file with them.
    if (m_packageHead.size() < 4)
        m_packageHead += piece.left(4 - m_packageHead.size());
    QString why;
    if (m_packageHead.size() == 4 && !looksLikePackage(m_packageHead))
        why = QStringLiteral("the download from %1 is not a story package").arg(m_downloadPath.toString());
    else if (!m_packageFile)
        openPackageFile(&why);
    // openPackageFile fills `why` whenever it fails, so an empty `why` also means that
    // m_packageFile is open.
    if (why.isEmpty() && m_packageFile->write(piece) != piece.size())
        why = QStringLiteral("cannot write %1: %2").arg(m_packageFile->fileName(), m_packageFile->errorString());
    if (!why.isEmpty()) {
        // Download and file are let go before packageFailed, which shows a modal alert, so no
        // further piece can be written while it is up. A QSaveFile destroyed without commit()
        // removes its temporary file.
        m_installerDownload.drop();
        m_packageFile.reset();
        packageFailed(why);
        return;
    }
    sendButtonState();
}

void TDStoryPreview::connectionInstallerError(const TDDownloader::Error &error)
{
    m_installerDownload.drop();
    m_packageFile.reset(); // the file there before stays as it was
    packageFailed(error.message);
}

// The argument is ignored because the bytes have already gone to the file piece by piece.
void TDStoryPreview::connectionInstallerFinish(const QByteArray &)
{
    m_installerDownload.drop();
    // commitPackage reports its own failures, so an empty path needs nothing more than a return.
    const QString packagePath = commitPackage();
    if (packagePath.isEmpty())
        return;
    SystemLog::write(QStringLiteral("Download finished!"));
    // Flags and button are settled before the installer is called, so the window no longer shows a
    // running download while it works.
    m_isInstalling = false;
    m_downloadCompleted = true;
    sendButtonState();
    if (m_shell)
        m_shell->installStory(packagePath);
}

bool TDStoryPreview::openPackageFile(QString *why)
{
    // The name comes from the catalogue and becomes part of a path; being one plain name keeps the
    // file directly in the waiting folder.
    const QString fileName = packageFileName(m_downloadPath);
    if (fileName.isEmpty()) {
        *why = QStringLiteral("the package address %1 names no plain file").arg(m_downloadPath.toString());
        return false;
    }
    const QString folder = AppPaths::tempStoriesFolder();
    if (!QFileInfo(folder).exists() && !QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    // Written under a temporary name and renamed only when complete, so the installer never
    // sees half a package.
    auto file = std::make_unique<QSaveFile>(folder + QLatin1Char('/') + fileName);
    // Where no temporary file can be made, open() now fails instead of writing straight over the
    // final file.
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString());
        return false;
    }
    // Handed over only once open, so a non-null m_packageFile can be written to.
    m_packageFile = std::move(file);
    return true;
}

QString TDStoryPreview::commitPackage()
{
    // Taken into a local so that each return below releases it, discarding whatever was not
    // committed.
    std::unique_ptr<QSaveFile> file = std::move(m_packageFile);
    // An empty reply brings no piece and so no file; one under four bytes has a file but too short
    // a head. Both end here.
    if (!file || !looksLikePackage(m_packageHead)) {
        packageFailed(QStringLiteral("the download from %1 is not a story package").arg(m_downloadPath.toString()));
        return QString();
    }
    // Renames the temporary file to its final name, replacing an older package there; it also
    // fails if an earlier write did.
    if (!file->commit()) {
        packageFailed(QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
        return QString();
    }
    // QSaveFile gives the final name here, not the temporary one.
    return file->fileName();
}

void TDStoryPreview::packageFailed(const QString &why)
{
    SystemLog::write(QStringLiteral("Story package download failed: %1").arg(why));
    // Cleared before the alert, while the button is refreshed only after the user has closed it.
    // Without a shell the log entry is the only report.
    m_isInstalling = false;
    m_downloadCompleted = false;
    if (Alerts *alerts = m_shell ? m_shell->alerts() : nullptr) {
        Alerts::Alert alert;
        alert.style = Alerts::Style::Warning;
        alert.messageText = QStringLiteral("Encountered a network error while downloading the story package.");
        alert.defaultButton = QStringLiteral("OK");
        alert.informativeText = QStringLiteral("The story has not been installed.");
        alerts->runModal(alert);
    }
    sendButtonState();
}

void TDStoryPreview::sendButtonState()
{
    if (TDStoriesControllerCallbacks *stories = storiesWindow(m_shell))
        stories->setButtonState();
}

QString TDStoryPreview::packageFileName(const QUrl &address)
{
    const QString encodedPath = address.path(QUrl::FullyEncoded);
    // The segment is cut out before decoding, so an encoded separator cannot shift the cut:
    // "a%2Fb.zip" decodes to "a/b.zip" and is refused below, where decoding first would have
    // yielded "b.zip". "Tale%20One.zip" gives "Tale One.zip".
    const QString segment = encodedPath.section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    // A path ending in "/" has an empty last segment, and the leading-dot test covers "." and ".."
    // too.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    }
    return name;
}
