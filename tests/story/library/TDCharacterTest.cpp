/*
 * Checks how a character gets its thumbnail: from a local file within the thumbImage call, or from
 * an address by a download that thumbImage starts and that later reports through the application
 * shell. A character is settled once it has its picture or has nothing left to try, and
 * retryThumbnail opens a new round after a failure. The download tests run against a local web
 * server and need the event loop to turn, which QTest's waits do.
 */
#include "story/library/TDCharacter.h"

#include "platform/RetrySchedule.h"
#include "tests/support/LocalWebServer.h"
#include "tests/support/RecordingShell.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Reply = LocalWebServer::Reply;

// The 4 by 3 size is what later checks look for to tell that this picture was really decoded.
QByteArray pngBytes(QColor color = Qt::red)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CharacterDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The delay between tries is static: 10 ms keeps the retry tests short, and TearDown sets
        // it to 0 so that later tests do not inherit it.
        RetrySchedule::setBaseDelay(10);
        character.setApplicationShell(&shell);
    }
    void TearDown() override { RetrySchedule::setBaseDelay(0); }

    LocalWebServer server;
    RecordingShell shell;
    TDCharacter character;
};

}

TEST(TDCharacter, LoadsLocalThumbnailsAndSettles)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("hazel.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngBytes());
    out.close();

    TDCharacter local;
    local.setImagePath(file);
    // Setting the path loads nothing; the file is read when the thumbnail is first asked for.
    EXPECT_FALSE(local.isThumbnailSettled());
    EXPECT_EQ(local.thumbImage().size(), QSize(4, 3));
    EXPECT_TRUE(local.isThumbnailSettled());

    // "http://" anywhere but at the start is a file name, not an address.
    TDCharacter oddName;
    oddName.setImagePath(folder.filePath("http://missing.png"));
    EXPECT_TRUE(oddName.thumbImage().isNull());
    EXPECT_TRUE(oddName.isThumbnailSettled());
    EXPECT_FALSE(oddName.imageDownloader());

    TDCharacter noImage;
    EXPECT_TRUE(noImage.thumbImage().isNull());
    EXPECT_TRUE(noImage.isThumbnailSettled());
    EXPECT_FALSE(noImage.imageDownloader());
}

TEST_F(CharacterDownload, OneDownloadPerThumbnailAndOneRefresh)
{
    // The server matches the path as sent: the spaces are escaped, while the double slash must
    // stay as it is.
    server.setReply("/stories//My%20Story/hazel%20face.png", Reply::ok(pngBytes(), "image/png"));
    character.setImagePath(server.address("/stories//My Story/hazel face.png"));
    EXPECT_TRUE(character.thumbImage().isNull());
    // Asking again while the download runs must not start another; the single entry in the
    // server's requests below confirms it.
    EXPECT_TRUE(character.thumbImage().isNull());
    EXPECT_TRUE(character.imageDownloader());
    EXPECT_FALSE(character.isThumbnailSettled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !character.localThumbImage().isNull(); }, 30000));
    // Leaves time for a stray second request or refresh to show up before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(server.requests(), QStringList{"/stories//My%20Story/hazel%20face.png"});
    EXPECT_EQ(shell.refreshCharacterListCount, 1);
    EXPECT_FALSE(character.imageDownloader());
    EXPECT_TRUE(character.isThumbnailSettled());
    EXPECT_EQ(character.thumbImage().size(), QSize(4, 3));
}

TEST_F(CharacterDownload, RetriesEndAndTheCharacterCountsAsSettled)
{
    struct Case {
        const char *name;
        QList<Reply> replies;
        int expectedHits;
        bool picture;
    };
    // With one reply listed, the server gives it on every try, so a lasting failure makes 4 hits:
    // the first try and three more. The third case stops at 3, when its third reply is a picture.
    const Case cases[] = {
        {"always 404", {Reply::error(404)}, 4, false},
        {"not a picture", {Reply::ok("<html>oops</html>", "text/html")}, 4, false},
        {"reset, then a picture", {Reply::fail(LocalWebServer::Failure::Reset), Reply::error(500), Reply::ok(pngBytes())}, 3, true},
        // As large on every try: not tried again.
        {"larger than a picture may be", {[] {
             Reply r = Reply::ok(pngBytes());
             // The body is a small valid picture and only the declared length is one byte too
             // large, so the refusal rests on the length alone.
             r.declaredLength = TDDownloader::sizeLimit(TDDownloader::Kind::Picture) + 1;
             return r;
         }()}, 1, false},
    };
    for (const Case &c : cases) {
        // Each case has its own path and so its own hit count: "reset, then a picture" becomes
        // "/reset__then_a_picture.png".
        const QString path = QStringLiteral("/%1.png").arg(QString::fromLatin1(c.name).replace(' ', '_').replace(',', '_'));
        server.setReplies(path, c.replies);
        TDCharacter subject;
        subject.setApplicationShell(&shell);
        subject.setImagePath(server.address(path));
        // The shell is shared by all the cases, so its count starts again for each.
        shell.refreshCharacterListCount = 0;
        subject.thumbImage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return subject.isThumbnailSettled(); }, 30000)) << c.name;
        QTest::qWait(100);
        EXPECT_EQ(server.hits(path), c.expectedHits) << c.name;
        EXPECT_EQ(!subject.localThumbImage().isNull(), c.picture) << c.name;
        EXPECT_EQ(shell.refreshCharacterListCount, 1) << c.name;
        // A given-up thumbnail is not asked for again, so refreshing the list cannot loop.
        subject.thumbImage();
        QTest::qWait(50);
        EXPECT_EQ(server.hits(path), c.expectedHits) << c.name;
        // Until the stories window is shown again: then it gets a fresh round.
        subject.retryThumbnail();
        if (!c.picture) {
            EXPECT_FALSE(subject.isThumbnailSettled()) << c.name;
            server.setReplies(path, {Reply::ok(pngBytes())});
            subject.thumbImage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !subject.localThumbImage().isNull(); }, 30000)) << c.name;
            // Hits add up over both rounds on a path: 4 + 1 = 5 after the 404s, 1 + 1 = 2 after
            // the oversized reply.
            EXPECT_EQ(server.hits(path), c.expectedHits + 1) << c.name;
        }
    }
}

TEST(TDCharacter, ColorizeCopiesTheFaceImage)
{
    TDCharacter character;
    character.colorize(0xFF0000);
    EXPECT_TRUE(character.colorizedFaceImage().isNull());
    QImage face(2, 2, QImage::Format_ARGB32);
    face.fill(Qt::blue);
    character.setFaceImage(face);
    character.colorize(0xFF0000);
    // The blue face comes back unchanged although 0xFF0000 was asked for.
    EXPECT_EQ(character.colorizedFaceImage(), face);
}
