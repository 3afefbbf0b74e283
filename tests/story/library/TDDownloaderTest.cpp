/*
 * Checks that a download reports exactly once, through its finish or its error callback, and
 * always from the event loop. Most tests give a local web server a scripted reply, start a
 * downloader whose callbacks write into an Outcome, wait for the report and compare. Between them
 * they cover addresses, failures, time-outs, size limits, packed replies, ownership inside
 * callbacks and the sharing of network threads. The HTTPS test also changes process-wide TLS and
 * settings state, which it must put back before it can return early.
 */
#include "story/library/TDDownloader.h"

#include "story/library/StoryService.h"
#include "tests/support/LocalWebServer.h"

#include <QDir>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Reply = LocalWebServer::Reply;
using Failure = LocalWebServer::Failure;

// What one transfer reported, in order.
struct Outcome
{
    // The kinds of report in order of arrival, so that a second report or a wrong one shows in a
    // comparison with a one-item list.
    QStringList events;
    QByteArray finished;
    TDDownloader::Error error;
    QList<QByteArray> pieces;
    bool done() const { return events.contains("finish") || events.contains("error"); }
};

// The callbacks hold a reference to the outcome, so it must outlive the downloader: the tests
// declare the Outcome first, and locals are destroyed in reverse order. Both the error and the
// finish callback are set because downloadFromPath throws without either of them.
std::unique_ptr<TDDownloader> makeDownloader(Outcome &outcome, bool withData = false)
{
    auto downloader = std::make_unique<TDDownloader>();
    downloader->setErrorSelector([&outcome](const TDDownloader::Error &e) {
        outcome.events << "error";
        outcome.error = e;
    });
    downloader->setFinishSelector([&outcome](const QByteArray &data) {
        outcome.events << "finish";
        outcome.finished = data;
    });
    // Pieces are recorded on request only, so that downloads are also tested with no data callback
    // set.
    if (withData)
        downloader->setDataSelector([&outcome](const QByteArray &piece) { outcome.pieces << piece; });
    return downloader;
}

class Downloader : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }
    void waitFor(const Outcome &outcome, int ms = 30000)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's own
        // checks still run after a time-out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done(); }, ms)) << "no report";
        // Any second report would arrive now.
        QTest::qWait(20);
        EXPECT_EQ(outcome.events.size(), 1) << outcome.events.join(',').toStdString();
    }
    LocalWebServer server;
};

}

TEST_F(Downloader, SpacesBecomePercent20AndNothingElseChanges)
{
    server.setReply("/Stories/My%20Big%20Story.xml", Reply::ok("<story/>"));
    Outcome outcome;
    auto downloader = makeDownloader(outcome);
    downloader->downloadFromPath(server.address("/Stories/My Big Story.xml"));
    waitFor(outcome);
    EXPECT_EQ(outcome.events, QStringList{"finish"});
    EXPECT_EQ(outcome.finished, "<story/>");
    EXPECT_EQ(server.requests(), QStringList{"/Stories/My%20Big%20Story.xml"});
}

TEST_F(Downloader, FailuresArriveAsErrors)
{
    struct Case {
        const char *name;
        Reply reply;
        int status;
    };
    // A reset connection never delivers a status line, so its status is 0; the others keep the
    // server's code. A 302 with an empty body counts as a failure too, not as an empty download.
    const Case cases[] = {
        {"404", Reply::error(404), 404},
        {"500", Reply::error(500), 500},
        {"reset", Reply::fail(Failure::Reset), 0},
        {"no content", [] { Reply r = Reply::ok(""); r.status = 302; return r; }(), 302},
    };
    for (const Case &c : cases) {
        server.setReply("/x", c.reply);
        Outcome outcome;
        auto downloader = makeDownloader(outcome, true);
        downloader->downloadFromPath(server.address("/x"));
        waitFor(outcome);
        EXPECT_EQ(outcome.events, QStringList{"error"}) << c.name;
        EXPECT_EQ(outcome.error.statusCode, c.status) << c.name;
        EXPECT_FALSE(outcome.error.message.isEmpty()) << c.name;
        // An error page's body is never handed out as data.
        EXPECT_TRUE(outcome.pieces.isEmpty()) << c.name;
    }
}

TEST_F(Downloader, BadAddressesFailFromTheEventLoop)
{
    for (const char *address : {"not an address", "ftp://127.0.0.1/file", "", "http://"}) {
        Outcome outcome;
        auto downloader = makeDownloader(outcome);
        downloader->downloadFromPath(QString::fromLatin1(address));
        // Nothing may be reported before downloadFromPath returns, even when the address is bad
        // from the start. A caller can then finish its own set-up before its error callback runs,
        // perhaps to destroy the downloader.
        EXPECT_TRUE(outcome.events.isEmpty()) << address;
        waitFor(outcome);
        EXPECT_EQ(outcome.events, QStringList{"error"}) << address;
    }
}

TEST_F(Downloader, MissingCallbacksThrowAndStartNothing)
{
    TDDownloader noError;
    noError.setFinishSelector([](const QByteArray &) {});
    // FAIL sits behind the call, so a call that does not throw fails the test. The name and reason
    // are compared word for word, so changing the texts in the downloader means changing them
    // here.
    try {
        noError.downloadFromPath(server.address("/x"));
        FAIL() << "no exception";
    } catch (const TDDownloader::SelectorNotAssigned &e) {
        EXPECT_STREQ(e.name(), "Error selector is not assigned.");
        EXPECT_STREQ(e.reason(), "Please assign a selector to errorSelector. This selector needs to clean up the TDDownloader object afterwards.");
    }

    TDDownloader noFinish;
    noFinish.setErrorSelector([](const TDDownloader::Error &) {});
    try {
        noFinish.downloadFromPath(server.address("/x"));
        FAIL() << "no exception";
    } catch (const TDDownloader::SelectorNotAssigned &e) {
        EXPECT_STREQ(e.name(), "Finish selector is not assigned.");
        EXPECT_STREQ(e.reason(), "Please assign a selector to finishSelector. This selector needs to clean up the TDDownloader object afterwards.");
    }
    // Gives a request that was started in spite of the exception time to reach the server.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Downloader, StalledTransfersTimeOut)
{
    // In milliseconds, so one minute by default; the loop below shortens it to 300 to end quickly.
    EXPECT_EQ(TDDownloader().transferTimeout(), 60000);
    // The two failures stop at different points, one of them within the body, and the time-out
    // must catch both.
    for (Failure failure : {Failure::Stall, Failure::StallInBody}) {
        server.setReply("/slow", Reply::fail(failure));
        Outcome outcome;
        auto downloader = makeDownloader(outcome);
        downloader->setTransferTimeout(300);
        downloader->downloadFromPath(server.address("/slow"));
        waitFor(outcome);
        EXPECT_EQ(outcome.events, QStringList{"error"});
    }
}

TEST_F(Downloader, DataArrivesInPiecesAndFinishHasTheWhole)
{
    QByteArray body;
    // The repeating alphabet makes lost, doubled or swapped pieces show when they are joined and
    // compared. 20000 bytes sent in pieces of 4000 make 5 pieces from the server, but the network
    // may merge or split them, so the test asks only for more than one.
    for (int i = 0; i < 20000; ++i)
        body.append(char('a' + i % 26));
    Reply reply = Reply::ok(body);
    reply.pieceSize = 4000;
    server.setReply("/package.tdr-s", reply);
    Outcome outcome;
    auto downloader = makeDownloader(outcome, true);
    QList<qsizetype> totals;
    TDDownloader *raw = downloader.get();
    // Replaces the callback set by makeDownloader, to note the running total as well. It reads the
    // downloader through a plain pointer, which stays valid because nothing destroys the
    // downloader before the test ends.
    downloader->setDataSelector([&](const QByteArray &piece) {
        outcome.pieces << piece;
        totals << raw->data().size();
    });
    downloader->downloadFromPath(server.address("/package.tdr-s"));
    waitFor(outcome);
    EXPECT_EQ(outcome.finished, body);
    EXPECT_GT(outcome.pieces.size(), 1);
    EXPECT_EQ(outcome.pieces.join(), body);
    // Each report is one piece; the running total is the downloader's data.
    EXPECT_EQ(totals.last(), body.size());
}

TEST_F(Downloader, OwnerMayDestroyItInsideAnyCallback)
{
    // 20000 bytes in pieces of 2000 leave much of the body still to come when the first data
    // callback destroys the downloader.
    Reply pieces = Reply::ok(QByteArray(20000, 'p'));
    pieces.pieceSize = 2000;
    server.setReply("/ok", Reply::ok("done"));
    server.setReply("/missing", Reply::error(404));
    server.setReply("/pieces", pieces);

    for (const char *path : {"/ok", "/missing", "/pieces"}) {
        int reports = 0;
        QByteArray seen;
        std::unique_ptr<TDDownloader> downloader = std::make_unique<TDDownloader>();
        downloader->setFinishSelector([&](const QByteArray &data) {
            // The lambda goes on using its captures after the downloader that holds it is gone, so
            // the downloader must keep both the callable and the data alive until the call
            // returns.
            downloader.reset();
            seen = data; // still valid: the callback got its own reference
            ++reports;
        });
        downloader->setErrorSelector([&](const TDDownloader::Error &) {
            downloader.reset();
            ++reports;
        });
        if (QByteArray(path) == "/pieces")
            downloader->setDataSelector([&](const QByteArray &) {
                downloader.reset();
                ++reports;
            });
        downloader->downloadFromPath(server.address(QString::fromLatin1(path)));
        // The callbacks clear this pointer, so an empty pointer means that one of them has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !downloader; }, 30000)) << path;
        QTest::qWait(100);
        // For "/pieces" this means that neither a further piece nor a finish or error follows the
        // destruction.
        EXPECT_EQ(reports, 1) << path;
        if (QByteArray(path) == "/ok") {
            EXPECT_EQ(seen, "done");
        }
    }
}

TEST_F(Downloader, DestroyingARunningDownloadReportsNothing)
{
    server.setReply("/slow", Reply::fail(Failure::Stall));
    Outcome outcome;
    auto downloader = makeDownloader(outcome);
    downloader->downloadFromPath(server.address("/slow"));
    // Waits until the server has the request, so that a transfer in progress is destroyed and not
    // one that has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hits("/slow") == 1; }, 30000));
    downloader.reset();
    QTest::qWait(100);
    EXPECT_TRUE(outcome.events.isEmpty());
}

TEST(DownloaderHttps, TheStoryServiceIsReachedOverHttpsWhenTheSettingSaysSo)
{
    LocalWebServer secure(LocalWebServer::Transport::Https);
    if (!secure.isListening())
        GTEST_SKIP() << "no openssl program to make a test certificate";
    secure.setReply("/all_stories.php", Reply::ok("<stories/>", "text/xml"));

    // Trust the server's own certificate for this test only.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // Changes a copy, so that the saved configuration can be put back as it was.
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(secure.certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);

    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings settings;
    // The port is part of the host setting, as the server listens on a port of its own choosing.
    settings.setValue("storyService/host", QStringLiteral("127.0.0.1:%1").arg(secure.port()));
    settings.setValue("storyService/https", true);

    Outcome outcome;
    auto downloader = makeDownloader(outcome);
    downloader->downloadFromPath(StoryService::storyListAddress());
    // The result is kept and asserted only after the settings and the TLS configuration are
    // restored. An ASSERT here would return at once and leave the test certificate trusted for the
    // tests that follow.
    const bool done = QTest::qWaitFor([&] { return outcome.done(); }, 10000);
    settings.clear();
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_TRUE(done);
    EXPECT_EQ(outcome.events, QStringList{"finish"}) << outcome.error.message.toStdString();
    EXPECT_EQ(outcome.finished, "<stories/>");
    EXPECT_EQ(secure.requests(), QStringList{"/all_stories.php"});

    // The same server is not reachable without TLS: the setting really switches the scheme.
    Outcome plain;
    auto second = makeDownloader(plain);
    second->downloadFromPath(QStringLiteral("http://127.0.0.1:%1/all_stories.php").arg(secure.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.done(); }, 10000));
    EXPECT_EQ(plain.events, QStringList{"error"});
}

// Each kind of reply has its size limit: a declared length past it fails before any body
// arrives, a body that runs past it (with no length, or a false one) fails as it does, and
// what is held never grows past the limit. At the limit the reply is whole.
TEST_F(Downloader, RepliesLargerThanTheirKindMayBeFail)
{
    using Kind = TDDownloader::Kind;
    using Cause = TDDownloader::Error::Cause;
    const qint64 limit = TDDownloader::sizeLimit(Kind::StoryXML);
    struct Case {
        const char *name;
        Kind kind;
        Reply reply;
        bool finishes;
    };
    // A declared length of -2 sends none at all. An endless reply goes out in pieces of 256 KiB
    // with no pause, so that it reaches a limit of many megabytes quickly.
    auto reply = [](QByteArray body, qint64 declared, bool endless = false) {
        Reply r = Reply::ok(std::move(body));
        r.declaredLength = declared;
        r.endless = endless;
        r.pieceSize = endless ? 256 * 1024 : 0;
        r.pieceIntervalMs = 0;
        return r;
    };
    // The two endless replies that claim a length finish, because an HTTP body ends at its
    // declared length: with 1000 claimed, the first 1000 bytes are the whole reply. The 10 GB is
    // 10 << 30 = 10737418240 bytes, more than an int holds, hence the qint64.
    const Case cases[] = {
        {"at the limit", Kind::StoryXML, reply(QByteArray(limit, 'x'), -1), true},
        {"one byte past it", Kind::StoryXML, reply(QByteArray(limit + 1, 'x'), -1), false},
        {"10 GB declared", Kind::Picture, reply("tiny", qint64(10) << 30), false},
        {"endless, no length", Kind::Picture, reply({}, -2, true), false},
        {"endless, a small length claimed", Kind::StoryList, reply({}, 1000, true), true},
        {"endless, a large length claimed", Kind::StoryList, reply({}, TDDownloader::sizeLimit(Kind::StoryList) - 1, true), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/big", c.reply);
        Outcome outcome;
        auto downloader = makeDownloader(outcome);
        downloader->setKind(c.kind);
        qsizetype held = 0;
        TDDownloader *raw = downloader.get();
        // Keeps the largest amount held at any piece, since the data left at the end would not
        // show an earlier peak.
        downloader->setDataSelector([&](const QByteArray &) { held = std::max(held, raw->data().size()); });
        downloader->downloadFromPath(server.address("/big"));
        waitFor(outcome, 20000);
        EXPECT_LE(held, TDDownloader::sizeLimit(c.kind));
        if (c.finishes) {
            EXPECT_EQ(outcome.events, QStringList{"finish"}) << outcome.error.message.toStdString();
            // A claimed length decides the size, so 1000 is expected for the fifth case; without
            // one it is the size of the body.
            EXPECT_EQ(outcome.finished.size(), c.reply.declaredLength >= 0 ? c.reply.declaredLength : c.reply.body.size());
        } else {
            ASSERT_EQ(outcome.events, QStringList{"error"});
            EXPECT_EQ(outcome.error.cause, Cause::TooLarge);
            // The message must name the limit in bytes.
            EXPECT_TRUE(outcome.error.message.contains(QString::number(TDDownloader::sizeLimit(c.kind))))
                << outcome.error.message.toStdString();
        }
    }
}

// An error page is held to the bounds of a reply of its kind: one that never ends, claims to be
// huge or trickles fails as such a reply would, for its status, and none of it is kept.
TEST_F(Downloader, ErrorPagesAreHeldToTheSameBounds)
{
    using Kind = TDDownloader::Kind;
    using Cause = TDDownloader::Error::Cause;
    auto errorPage = [](qint64 declared, int pieceSize, int intervalMs, bool endless) {
        Reply r = Reply::error(500);
        r.body = QByteArray(64 * 1024, 'e');
        r.declaredLength = declared;
        r.pieceSize = pieceSize;
        r.pieceIntervalMs = intervalMs;
        r.endless = endless;
        return r;
    };
    // A reply that breaks a size bound is reported for its status, as the status already tells
    // what went wrong. The trickle sends one byte every 20 ms, about 15 in the 300 ms it is given,
    // and counts as stalled, though its status code of 500 is still reported.
    const struct {
        const char *name;
        Kind kind;
        Reply reply;
        Cause cause;
    } cases[] = {
        {"endless, no length", Kind::StoryList, errorPage(-2, 256 * 1024, 0, true), Cause::Status},
        {"endless, a small length claimed", Kind::Picture, errorPage(1000, 256 * 1024, 0, true), Cause::Status},
        {"10 GB declared", Kind::StoryXML, errorPage(qint64(10) << 30, 0, 0, false), Cause::Status},
        {"a trickle", Kind::StoryList, errorPage(-2, 1, 20, true), Cause::Stalled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/broken", c.reply);
        Outcome outcome;
        auto downloader = makeDownloader(outcome, true);
        downloader->setKind(c.kind);
        downloader->setTransferTimeout(c.cause == Cause::Stalled ? 300 : 0);
        downloader->downloadFromPath(server.address("/broken"));
        waitFor(outcome, 20000);
        ASSERT_EQ(outcome.events, QStringList{"error"});
        EXPECT_EQ(outcome.error.cause, c.cause) << outcome.error.message.toStdString();
        EXPECT_EQ(outcome.error.statusCode, 500);
        if (c.cause == Cause::Status) {
            EXPECT_TRUE(outcome.error.message.contains("500")) << outcome.error.message.toStdString();
        }
        // What was received is counted even though none of it is kept. The extra 1 MiB allows for
        // data that was already on its way when the limit was passed.
        EXPECT_LE(downloader->receivedSize(), TDDownloader::sizeLimit(c.kind) + 1024 * 1024);
        EXPECT_TRUE(outcome.pieces.isEmpty());
        EXPECT_TRUE(downloader->data().isEmpty());
    }
}

// zlib data of more than the downloader reads at a time that unpacks to about 160 times its
// size: one fixed-code deflate block of a zero byte and copies of the 258 bytes before.
QByteArray largeBomb()
{
    // The two-byte zlib header; the deflate stream follows it directly.
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    // Deflate fills each byte from its lowest bit up. Plain numbers go in lowest bit first, but
    // Huffman codes highest bit first, which is what reversed does. The first three calls give the
    // bits 1, 1 0 and 0 0 1 1 0 0 0 0: the first eight make the byte 0x63, and three zeros are
    // carried over to the next.
    auto put = [&](quint32 value, int length, bool reversed) {
        for (int i = 0; i < length; ++i) {
            const int bit = reversed ? (value >> (length - 1 - i)) & 1 : (value >> i) & 1;
            bits |= quint32(bit) << count;
            if (++count == 8) {
                out.append(char(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    put(1, 1, false);       // the last block
    put(1, 2, false);       // of fixed codes
    put(0x30, 8, true);     // the byte 0
    // Each copy takes 8 + 5 = 13 bits and unpacks to 258 bytes, so 1400000 of them are 2275000
    // bytes sent for 361200000 unpacked, about 159 to 1. Distance 1 repeats the byte just written,
    // so the single zero is enough to start from.
    for (int i = 0; i < 1400000; ++i) {
        put(0xc5, 8, true); // length 258
        put(0, 5, true);    // distance 1
    }
    // No end-of-block code or checksum is written, and the last three bits are dropped, since
    // unpacking is expected to be stopped long before the end.
    return out;
}

// A compressed reply that cannot be unpacked fails at once with the reason in words, whatever
// is fetched and however it is packed: one that unpacks to far more than it was sent as (stopped
// before much of it is unpacked), or damaged data.
TEST_F(Downloader, CompressedRepliesThatCannotBeUnpackedSayWhyAtOnce)
{
    const QByteArray zeros(256 * 1024 * 1024, '\0');
    // qCompress puts the unpacked size in four bytes before the zlib data, which are not part of
    // the format.
    const QByteArray zlib = qCompress(zeros, 9).mid(4); // zlib data, as "deflate" is
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    // The 6 bytes left out are the 2 of the zlib header, skipped by the start position, and the 4
    // of the checksum at the end.
    gzip += zlib.mid(2, zlib.size() - 6); // the deflate stream; no unpacker gets to its trailer
    const struct {
        const char *name;
        QByteArray body;
        const char *encoding;
        const char *reason;
    } cases[] = {
        {"a deflate bomb", zlib, "deflate", "unpacks to far more than it was sent as"},
        {"a gzip bomb", gzip, "gzip", "unpacks to far more than it was sent as"},
        {"damaged", QByteArray("\x78\x9c not deflate data at all"), "deflate", "could not be unpacked: "},
        {"a bomb larger than a read", largeBomb(), "deflate", "unpacks to far more than it was sent as"},
    };
    for (const TDDownloader::Kind kind : {TDDownloader::Kind::StoryList, TDDownloader::Kind::Package}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " as kind " << int(kind));
            Reply reply = Reply::ok(c.body, "application/octet-stream");
            reply.contentEncoding = c.encoding;
            server.setReply("/download", reply);
            Outcome outcome;
            // Packages are fetched with a data callback and lists without one, so the failure is
            // checked on both ways of receiving data.
            auto downloader = makeDownloader(outcome, kind == TDDownloader::Kind::Package);
            downloader->setKind(kind);
            QElapsedTimer timer;
            timer.start();
            downloader->downloadFromPath(server.address("/download"));
            waitFor(outcome, 20000);
            // The time-out is left at its default of 60 seconds, so an error within 10 cannot have
            // come from it.
            EXPECT_LT(timer.elapsed(), 10000) << "told at once, not when the transfer times out";
            ASSERT_EQ(outcome.events, QStringList{"error"});
            const QString message = outcome.error.message;
            EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << message.toStdString();
            // A message ending in a colon would mean that the reason after it was empty.
            EXPECT_FALSE(message.endsWith(QLatin1String(": ."))) << message.toStdString();
            EXPECT_FALSE(message.endsWith(QLatin1String(": "))) << message.toStdString();
        }
    }
}

// A transfer must keep bringing data: one that trickles fails like one that is silent, while
// a steady one of any length goes through.
TEST_F(Downloader, TricklesFailLikeSilence)
{
    // At one byte every 20 ms the 2000 bytes would take 40 seconds. The gaps are far shorter than
    // the 300 ms limit, so a time-out restarted by every byte would never fire, and the wait of 10
    // seconds would fail.
    Reply trickle = Reply::ok(QByteArray(2000, 't'));
    trickle.pieceSize = 1;
    trickle.pieceIntervalMs = 20;
    Reply steady = Reply::ok(QByteArray(400 * 1024, 's'));
    steady.pieceSize = 16 * 1024;
    steady.pieceIntervalMs = 5;
    server.setReply("/trickle", trickle);
    server.setReply("/steady", steady);
    for (const char *path : {"/trickle", "/steady"}) {
        SCOPED_TRACE(path);
        Outcome outcome;
        auto downloader = makeDownloader(outcome);
        downloader->setTransferTimeout(300);
        downloader->downloadFromPath(server.address(QString::fromLatin1(path)));
        waitFor(outcome, 10000);
        if (QByteArray(path) == "/steady") {
            EXPECT_EQ(outcome.events, QStringList{"finish"}) << outcome.error.message.toStdString();
            EXPECT_EQ(outcome.finished.size(), steady.body.size());
        } else {
            ASSERT_EQ(outcome.events, QStringList{"error"});
            EXPECT_EQ(outcome.error.cause, TDDownloader::Error::Cause::Stalled);
        }
    }
}

// Downloads on one thread share a network manager: many at once start no thread each.
TEST_F(Downloader, ManyDownloadsShareOneNetworkThread)
{
    // Linux lists each thread of the process as a folder here, so the number of entries is the
    // number of threads.
    auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    server.setReply("/warm", Reply::ok("w"));
    // One download first, so that the shared manager and its thread exist before the threads are
    // counted.
    Outcome warm;
    auto first = makeDownloader(warm);
    first->downloadFromPath(server.address("/warm"));
    waitFor(warm);
    const qsizetype before = threads();

    server.setReply("/item", Reply::ok("item"));
    // Made at full size at once: the callbacks keep references to the elements, which a growing
    // vector would move. It is also declared before the downloaders and so outlives them.
    std::vector<Outcome> outcomes(40);
    std::vector<std::unique_ptr<TDDownloader>> downloaders;
    for (Outcome &outcome : outcomes) {
        downloaders.push_back(makeDownloader(outcome));
        downloaders.back()->downloadFromPath(server.address("/item"));
    }
    const qsizetype during = threads();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return o.done(); });
    }, 10000));
    for (const Outcome &outcome : outcomes)
        EXPECT_EQ(outcome.finished, "item");
    // A thread for each download would add about 40; the allowance of 2 is for helper threads
    // started along the way.
    EXPECT_LE(during - before, 2);
}
