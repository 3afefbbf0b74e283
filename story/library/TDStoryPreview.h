#pragma once

#include "story/library/RetriedDownload.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

class QSaveFile;
class TDApplicationShell;
class TDStory;

// One story of the online catalogue: the fields the story list gives, and the three things the
// item fetches itself: its picture, its story XML (to show the story before it is installed)
// and its story package, which goes to the installer once it is safely on disk.
class TDStoryPreview
{
public:
    explicit TDStoryPreview(TDApplicationShell *shell = nullptr);
    ~TDStoryPreview();
    TDStoryPreview(const TDStoryPreview &) = delete;
    TDStoryPreview &operator=(const TDStoryPreview &) = delete;

    QString isbn() const { return m_isbn; }
    void setIsbn(const QString &isbn) { m_isbn = isbn; }
    int storyID() const { return m_storyID; }
    void setStoryID(int id) { m_storyID = id; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    int publisherID() const { return m_publisherID; }
    void setPublisherID(int id) { m_publisherID = id; }
    QString language() const { return m_language; }
    void setLanguage(const QString &language) { m_language = language; }
    QString author() const { return m_author; }
    void setAuthor(const QString &author) { m_author = author; }
    int sceneCount() const { return m_sceneCount; }
    void setSceneCount(int count) { m_sceneCount = count; }
    int wordCount() const { return m_wordCount; }
    void setWordCount(int count) { m_wordCount = count; }
    QString level() const { return m_level; }
    void setLevel(const QString &level) { m_level = level; }
    QUrl xmlPath() const { return m_xmlPath; }
    void setXmlPath(const QUrl &url) { m_xmlPath = url; }
    QUrl downloadPath() const { return m_downloadPath; }
    void setDownloadPath(const QUrl &url) { m_downloadPath = url; }
    QUrl imagePath() const { return m_imagePath; }
    void setImagePath(const QUrl &url) { m_imagePath = url; }
    QUrl activityFile() const { return m_activityFile; }
    void setActivityFile(const QUrl &url) { m_activityFile = url; }
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }
    QDateTime publishDate() const { return m_publishDate; }
    void setPublishDate(const QDateTime &date) { m_publishDate = date; }
    // The number of characters the story list gives.
    int characters() const { return m_characters; }
    void setCharacters(int count) { m_characters = count; }
    bool isVisible() const { return m_isVisible; }
    void setIsVisible(bool visible) { m_isVisible = visible; }
    // The story read from the downloaded story XML; null until then.
    TDStory *story() const { return m_story.get(); }
    void setStory(std::unique_ptr<TDStory> story);
    bool isInstalling() const { return m_isInstalling; }
    void setIsInstalling(bool installing) { m_isInstalling = installing; }
    bool downloadCompleted() const { return m_downloadCompleted; }
    void setDownloadCompleted(bool completed) { m_downloadCompleted = completed; }

    TDApplicationShell *applicationShell() const { return m_shell; }
    void setApplicationShell(TDApplicationShell *shell) { m_shell = shell; }

    // Starts the story-XML download unless the story is there, there is no address or one runs.
    void prepareStory();
    // Starts the picture download.
    void downloadImage();
    // Starts the package download unless one runs or the package is already downloaded.
    void downloadInstaller();
    // Package bytes received so far by the running download; 0 when none runs.
    std::uint32_t dataSize() const;

    // The running downloads, or null.
    TDDownloader *xmlDownloader() const { return m_xmlDownload.downloader(); }
    TDDownloader *imageDownloader() const { return m_imageDownload.downloader(); }
    TDDownloader *installerDownloader() const { return m_installerDownload.downloader(); }

    // The downloads' reports.
    void connectionXMLFinish(const QByteArray &data);
    void connectionXMLError(const TDDownloader::Error &error);
    void connectionImageFinish(const QByteArray &data);
    void connectionImageError(const TDDownloader::Error &error);
    void connectionInstallerData(const QByteArray &piece);
    void connectionInstallerError(const TDDownloader::Error &error);
    void connectionInstallerFinish(const QByteArray &data);

    // The file name a package address gives: its last path segment, percent-decoded, when that
    // is one plain name (no separators, not "." or "..", no leading dot, no control
    // characters); empty otherwise.
    static QString packageFileName(const QUrl &address);

private:
    // The package's file in the waiting folder, opened on its first bytes.
    bool openPackageFile(QString *why);
    // Puts a checked, complete package in place; its path, or empty on failure.
    QString commitPackage();
    void packageFailed(const QString &why);
    void sendButtonState();

    QString m_isbn;
    int m_storyID = 0;
    QString m_name;
    QImage m_image;
    int m_publisherID = 0;
    QString m_language;
    QString m_author;
    int m_sceneCount = 0;
    int m_wordCount = 0;
    QString m_level;
    QUrl m_xmlPath;
    QUrl m_downloadPath;
    QUrl m_imagePath;
    QUrl m_activityFile;
    QString m_category;
    QDateTime m_publishDate;
    int m_characters = 0;
    bool m_isVisible = false;
    std::unique_ptr<TDStory> m_story;
    // A package is not downloaded again on its own: the user asks again.
    RetriedDownload m_installerDownload{TDDownloader::Kind::Package, 0};
    RetriedDownload m_xmlDownload{TDDownloader::Kind::StoryXML};
    RetriedDownload m_imageDownload{TDDownloader::Kind::Picture};
    std::unique_ptr<QSaveFile> m_packageFile;
    QByteArray m_packageHead; // the first bytes, to tell a package from an error page
    bool m_isInstalling = false;
    bool m_downloadCompleted = false;

    TDApplicationShell *m_shell = nullptr;
};
