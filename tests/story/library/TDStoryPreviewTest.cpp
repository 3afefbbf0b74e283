/*
 * Drives a TDStoryPreview through real HTTP downloads of packages, pictures and story XML from a
 * local web server. A test sets the server's replies, gives the item an address and starts a
 * download, then runs the event loop until the downloader is gone or the result has arrived. What
 * came of it is read from the temporary support folder, from the calls the recording shell counted
 * and from the captured log lines. Paths, retry delay and log sink are set through static calls,
 * so the fixture puts them in place before it makes the item and resets them afterwards.
 */
#include "story/library/TDStoryPreview.h"

#include "platform/AppPaths.h"
#include "platform/RetrySchedule.h"
#include "platform/SystemLog.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "tests/support/LocalWebServer.h"
#include "tests/support/RecordingShell.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Reply = LocalWebServer::Reply;

// 30004 bytes that begin with the zip signature, because a reply that is no zip archive is
// refused. The length 4 is given so that exactly the signature bytes are taken.
const QByteArray kPackage = QByteArray("PK\x03\x04", 4) + QByteArray(30000, 'k');

QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content also proves
// that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(support.isValid());
        AppPaths::setApplicationSupport(support.path());
        RetrySchedule::setBaseDelay(10);
        SystemLog::setSink([this](const QString &line) { log << line; });
        item = std::make_unique<TDStoryPreview>(&shell);
    }
    void TearDown() override
    {
        // The item goes first, while the shell, the paths and the sink it works with are still in
        // place. The sink captures the fixture and writes to log, so it has to be cleared before
        // the fixture is destroyed.
        item.reset();
        SystemLog::setSink({});
        RetrySchedule::setBaseDelay(0);
        AppPaths::setApplicationSupport(QString());
    }
    QString waiting(const QString &name) const { return support.filePath("TempStories/" + name); }
    // Returns once no package downloader is left, which holds after success and after failure
    // alike, so callers must check the outcome themselves. The wait runs the event loop and gives
    // up after 30 seconds.
    void installFrom(const QString &path)
    {
        item->setDownloadPath(QUrl(server.address(path)));
        item->downloadInstaller();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !item->installerDownloader(); }, 30000));
    }

    QTemporaryDir support;
    LocalWebServer server;
    RecordingShell shell;
    QStringList log;
    std::unique_ptr<TDStoryPreview> item;
};

}

TEST_F(Catalogue, PackageIsStoredUnderItsDecodedNameAndHandedToTheInstaller)
{
    Reply reply = Reply::ok(kPackage);
    // Pieces of 8000 bytes split the 30004 bytes into four. The check below asks for only three
    // reports or more, since pieces may arrive joined.
    reply.pieceSize = 8000;
    server.setReply("/packages/Bears%20and%20Bees.tdr-s", reply);
    QList<std::uint32_t> sizes;
    qsizetype held = 0;
    shell.onSetButtonState = [&] {
        sizes << item->dataSize();
        // The button state also changes when the download is over and no downloader is left to
        // ask.
        if (item->installerDownloader())
            held = std::max(held, item->installerDownloader()->data().size());
    };

    EXPECT_EQ(item->dataSize(), 0u);
    installFrom("/packages/Bears%20and%20Bees.tdr-s");

    const QString path = waiting("Bears and Bees.tdr-s");
    EXPECT_EQ(readFile(path), kPackage);
    EXPECT_EQ(shell.installedPackages, QStringList{path});
    EXPECT_FALSE(item->isInstalling());
    EXPECT_TRUE(item->downloadCompleted());
    EXPECT_EQ(item->dataSize(), 0u);
    EXPECT_TRUE(shell.shownAlerts.isEmpty());
    EXPECT_EQ(log, (QStringList{"Downloading installer.", "Download finished!"}));
    // Progress for every piece, then the finished state; nothing but the package in the folder.
    ASSERT_GE(sizes.size(), 3);
    EXPECT_GT(sizes.first(), 0u);
    EXPECT_EQ(sizes.last(), 0u);
    EXPECT_EQ(QDir(support.filePath("TempStories")).entryList(QDir::Files), QStringList{"Bears and Bees.tdr-s"});
    EXPECT_EQ(held, 0) << "the package goes to its file piece by piece, never into memory";

    // Downloaded: a second request only logs.
    item->downloadInstaller();
    // A wrong second request would need time to reach the server, so the hit count means something
    // only after a pause.
    QTest::qWait(50);
    EXPECT_EQ(server.hits("/packages/Bears%20and%20Bees.tdr-s"), 1);
    EXPECT_EQ(log.last(), "Downloading installer.");
}

TEST_F(Catalogue, FailedPackagesAreNeverHandedToTheInstaller)
{
    struct Case {
        const char *name;
        Reply reply;
    };
    const Case cases[] = {
        {"404", Reply::error(404)},
        {"500", Reply::error(500)},
        {"reset", Reply::fail(LocalWebServer::Failure::Reset)},
        {"not a zip archive", Reply::ok("<html>Please log in</html>", "text/html")},
        {"larger than a package may be", [] {
             Reply r = Reply::ok(kPackage);
             // Only the announced length is one byte over the limit while the body stays small, so
             // the refusal has to rest on the header.
             r.declaredLength = TDDownloader::sizeLimit(TDDownloader::Kind::Package) + 1;
             return r;
         }()},
        {"cut off half-way", [] {
             Reply r = Reply::ok(kPackage);
             // Announces 60008 bytes and has 30004 to send.
             r.declaredLength = 2 * kPackage.size();
             r.pieceSize = 8000;
             return r;
         }()},
    };
    for (const Case &c : cases) {
        // Each case gets a new item but shares the shell, so the alerts and the button count start
        // again. installedPackages is not cleared, as it must stay empty through the whole loop.
        item = std::make_unique<TDStoryPreview>(&shell);
        shell.shownAlerts.clear();
        shell.setButtonStateCount = 0;
        server.setReply("/story.tdr-s", c.reply);
        installFrom("/story.tdr-s");
        EXPECT_TRUE(shell.installedPackages.isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(waiting("story.tdr-s"))) << c.name;
        // Hidden files are listed too, so a partial download left under a dot name would be
        // noticed.
        EXPECT_TRUE(QDir(support.filePath("TempStories")).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.name;
        EXPECT_FALSE(item->isInstalling()) << c.name;
        EXPECT_FALSE(item->downloadCompleted()) << c.name;
        ASSERT_EQ(shell.shownAlerts.size(), 1) << c.name;
        const Alerts::Alert &alert = shell.shownAlerts[0];
        EXPECT_EQ(alert.messageText, "Encountered a network error while downloading the story package.");
        EXPECT_EQ(alert.defaultButton, "OK");
        EXPECT_EQ(alert.informativeText, "The story has not been installed.");
        EXPECT_GE(shell.setButtonStateCount, 1) << c.name;
    }
}

TEST_F(Catalogue, AfterAFailureTheNextDownloadStartsAfreshAndReplacesTheOldFile)
{
    ASSERT_TRUE(QDir().mkpath(support.filePath("TempStories")));
    QFile old(waiting("story.tdr-s"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older package");
    old.close();

    // The replies are served in turn, one for each installFrom. Two hits at the end show that a
    // failed package is not asked for again by itself, unlike a picture or a story XML.
    server.setReplies("/story.tdr-s", {Reply::error(500), Reply::ok(kPackage)});
    installFrom("/story.tdr-s");
    EXPECT_EQ(shell.shownAlerts.size(), 1);
    EXPECT_EQ(readFile(waiting("story.tdr-s")), "an older package");
    installFrom("/story.tdr-s");
    EXPECT_EQ(readFile(waiting("story.tdr-s")), kPackage);
    EXPECT_EQ(shell.installedPackages, QStringList{waiting("story.tdr-s")});
    EXPECT_EQ(server.hits("/story.tdr-s"), 2);
}

TEST_F(Catalogue, HostilePackageNamesAreRejected)
{
    struct Case { const char *path; const char *name; };
    // The name is judged after percent-decoding: a%2Fb.tdr-s becomes a/b.tdr-s and gives an empty
    // name. So do a backslash, a null character, a line break, a leading dot and an empty last
    // part, while spaces and UTF-8 letters are kept.
    const Case cases[] = {
        {"/p/Bears%20and%20Bees.tdr-s", "Bears and Bees.tdr-s"},
        {"/p/caf%C3%A9.tdr-s", "café.tdr-s"},
        {"/p/..", ""},
        {"/p/%2E%2E", ""},
        {"/p/.hidden.tdr-s", ""},
        {"/p/..%2F..%2Fevil.tdr-s", ""},
        {"/p/a%2Fb.tdr-s", ""},
        {"/p/a%5Cb.tdr-s", ""},
        {"/p/a%00b.tdr-s", ""},
        {"/p/a%0Ab.tdr-s", ""},
        {"/p/", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDStoryPreview::packageFileName(QUrl(server.address(QString::fromUtf8(c.path)))),
                  QString::fromUtf8(c.name)) << c.path;

    // The whole download fails with the alert and writes nothing anywhere.
    server.setReply("/p/..%2F..%2Fevil.tdr-s", Reply::ok(kPackage));
    installFrom("/p/..%2F..%2Fevil.tdr-s");
    EXPECT_TRUE(shell.installedPackages.isEmpty());
    EXPECT_EQ(shell.shownAlerts.size(), 1);
    // From TempStories one step up would land in the support folder and two steps up beside it.
    // Both places are checked.
    EXPECT_FALSE(QFile::exists(support.filePath("evil.tdr-s")));
    EXPECT_FALSE(QFile::exists(QDir(support.path()).absoluteFilePath("../evil.tdr-s")));
}

TEST_F(Catalogue, PictureRetriesEndWithNoPicture)
{
    server.setReply("/missing.png", Reply::error(404));
    item->setImagePath(QUrl(server.address("/missing.png")));
    item->downloadImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits("/missing.png") == 4; }, 30000));
    // Four requests are the first try and three retries. The pause gives a fifth the time to show
    // up.
    QTest::qWait(200);
    EXPECT_EQ(server.hits("/missing.png"), 4);
    EXPECT_TRUE(item->image().isNull());
    EXPECT_FALSE(item->imageDownloader());

    // A picture larger than one may be is as large on every try: asked for once.
    Reply huge = Reply::ok(pngBytes(), "image/png");
    huge.declaredLength = TDDownloader::sizeLimit(TDDownloader::Kind::Picture) + 1;
    server.setReply("/huge.png", huge);
    item->setImagePath(QUrl(server.address("/huge.png")));
    item->downloadImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->imageDownloader(); }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(server.hits("/huge.png"), 1);
    EXPECT_TRUE(item->image().isNull());
    EXPECT_EQ(shell.updatePreviewListingCount, 0);

    server.setReplies("/cover.png", {Reply::error(500), Reply::ok(pngBytes(), "image/png")});
    item->setImagePath(QUrl(server.address("/cover.png")));
    item->downloadImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->image().isNull(); }, 30000));
    EXPECT_EQ(item->image().size(), QSize(8, 6));
    // The failed pictures above left this count at 0, and the 500 before this one adds nothing:
    // only a picture that arrives updates the listing.
    EXPECT_EQ(shell.updatePreviewListingCount, 1);
}

TEST_F(Catalogue, StoryXMLGivesAStoryWhoseFilesLieUnderItsAddress)
{
    item->prepareStory(); // no address yet: nothing starts
    EXPECT_FALSE(item->xmlDownloader());

    server.setReply("/stories/Bears.xml",
                    Reply::ok("<story><name>Bears</name><characters>"
                              "<character name=\"Bea\" image=\"bea face.png\"/></characters></story>"));
    // The double slash is expected: the story's folder address ends in a slash and another is put
    // before the story's name. The space in the image name arrives percent-encoded.
    server.setReply("/stories//Bears/bea%20face.png", Reply::ok(pngBytes(), "image/png"));
    item->setXmlPath(QUrl(server.address("/stories/Bears.xml")));
    item->prepareStory();
    item->prepareStory(); // one download runs already
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->story() != nullptr; }, 30000));
    EXPECT_EQ(server.hits("/stories/Bears.xml"), 1);
    EXPECT_EQ(shell.updatePreviewDescriptionCount, 1);
    EXPECT_EQ(item->story()->name(), "Bears");
    ASSERT_EQ(item->story()->characters().size(), 1u);

    // The character's artwork is fetched from beside the story XML and reports to the window.
    TDCharacter &bea = *item->story()->characters()[0];
    EXPECT_TRUE(bea.imagePath().startsWith(server.address("/stories/")));
    // Asking for the thumbnail starts the fetch; localThumbImage stays null until the picture has
    // arrived.
    bea.thumbImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bea.localThumbImage().isNull(); }, 30000));
    EXPECT_EQ(shell.refreshCharacterListCount, 1);

    item->prepareStory(); // the story is there
    QTest::qWait(50);
    EXPECT_EQ(server.hits("/stories/Bears.xml"), 1);
}

TEST_F(Catalogue, StoryXMLRetriesEndAndTheUserCanAskAgain)
{
    server.setReply("/gone.xml", Reply::error(404));
    item->setXmlPath(QUrl(server.address("/gone.xml")));
    item->prepareStory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits("/gone.xml") == 4; }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(server.hits("/gone.xml"), 4);
    EXPECT_FALSE(item->story());
    EXPECT_EQ(shell.updatePreviewDescriptionCount, 0);

    // With no story and no running download, a new call starts over with its own four tries, which
    // makes eight in all.
    item->prepareStory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits("/gone.xml") == 8; }, 30000));
}
