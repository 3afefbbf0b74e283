#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include "tests/support/BinaryPlist.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TmpfsMount.h"

#include <QDateTime>
#include <QDir>
#include <QPointF>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantMap sampleTree()
{
    return {
        {"name", QStringLiteral("Bären & <Bienen>")},
        {"count", qint64(-42)},
        {"big", qint64(1) << 40},
        {"ratio", 0.1},
        {"on", true},
        {"off", false},
        // The XML form carries whole seconds only.
        {"when", QDateTime(QDate(2026, 12, 18), QTime(9, 30, 15), Qt::UTC)},
        {"bytes", QByteArray("\x00\x01\xfe\xff", 4)},
        {"list", QVariantList{qint64(1), QStringLiteral("two"), QVariantMap{{"three", 3.5}}}},
        {"empty", QVariantList{}},
    };
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

TEST(PropertyList, EveryTypeSurvivesXmlAndBinary)
{
    const QByteArray xml = PropertyList::toXml(sampleTree());
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_TRUE(xml.startsWith("<?xml"));
    EXPECT_EQ(PropertyList::fromData(xml).toMap(), sampleTree());

    const QByteArray binary = binaryPlistFromXml(xml);
    ASSERT_TRUE(binary.startsWith("bplist00"));
    EXPECT_EQ(PropertyList::fromData(binary).toMap(), sampleTree());
}

TEST(PropertyList, WritesAndReadsFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tree.plist");
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, sampleTree(), &error)) << error.toStdString();
    EXPECT_EQ(PropertyList::readFile(path, PropertyList::kSmallFileLimit).toMap(), sampleTree());
}

TEST(PropertyList, OrderedDictionaryKeepsItsKeyOrder)
{
    PropertyList::OrderedDictionary dictionary;
    dictionary.insert("zebra", true);
    dictionary.insert("apple", QVariantList{QVariant::fromValue(PropertyList::OrderedDictionary{{{"y", 1}, {"x", 2}}})});
    const QByteArray xml = PropertyList::toXml(QVariant::fromValue(dictionary));
    EXPECT_LT(xml.indexOf("<key>zebra</key>"), xml.indexOf("<key>apple</key>"));
    EXPECT_LT(xml.indexOf("<key>y</key>"), xml.indexOf("<key>x</key>"));
    const QVariantMap read = PropertyList::fromData(xml).toMap();
    EXPECT_EQ(read.value("zebra"), true);
    EXPECT_EQ(read.value("apple").toList().value(0).toMap(), (QVariantMap{{"y", qint64(1)}, {"x", qint64(2)}}));
}

TEST(PropertyList, UnreadableInputIsInvalid)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(PropertyList::readFile(dir.filePath("missing.plist"), PropertyList::kSmallFileLimit, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not a plist"), QByteArray("bplist00\x01"),
                                    QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")})
        EXPECT_FALSE(PropertyList::fromData(bytes).isValid()) << bytes.toStdString();
}

TEST(PropertyList, NumbersAcceptIntegersAndRejectNonFinite)
{
    const QVariantMap map = PropertyList::fromData(
        "<plist version=\"1.0\"><dict>"
        "<key>i</key><integer>3</integer><key>r</key><real>-2.5</real>"
        "<key>nan</key><real>nan</real><key>inf</key><real>+infinity</real>"
        "<key>t</key><true/><key>s</key><string>7</string>"
        "</dict></plist>").toMap();
    EXPECT_EQ(PropertyList::toNumber(map.value("i")), 3.0);
    EXPECT_EQ(PropertyList::toNumber(map.value("r")), -2.5);
    EXPECT_EQ(PropertyList::toNumber(map.value("nan")), 0.0);
    EXPECT_EQ(PropertyList::toNumber(map.value("inf")), 0.0);
    EXPECT_EQ(PropertyList::toNumber(map.value("t")), 1.0);
    EXPECT_EQ(PropertyList::toNumber(map.value("s")), 0.0);
    EXPECT_EQ(PropertyList::toNumber(map.value("absent")), 0.0);
    EXPECT_EQ(PropertyList::toNumber(std::numeric_limits<double>::infinity()), 0.0);
}

TEST(PropertyList, RealsIgnoreTheUsersDecimalComma)
{
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "cannot build a decimal-comma locale here";
    const QVariantMap written{{"half", 0.5}, {"tiny", 1.25e-7}};
    const QByteArray xml = PropertyList::toXml(written);
    EXPECT_TRUE(xml.contains("<real>0.5</real>")) << xml.toStdString();
    EXPECT_EQ(PropertyList::fromData(xml).toMap(), written);
}

TEST(PropertyList, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"version", qint64(1)}}));
    const QByteArray before = readAll(path);

    // A value with no property-list form fails before anything is written.
    QString error;
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"point", QPointF(1, 2)}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), before);

    // A write that fails half-way must not replace the old file with a truncated one.
    bool ok = true;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        ok = PropertyList::writeFile(path, QVariantMap{{"blob", QByteArray(64 * 1024, 'x')}}, &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.plist"});
}

namespace {
// `depth` containers one inside the next, dictionaries and arrays in turn, the innermost empty.
QByteArray nestedXml(int depth)
{
    QByteArray open, close;
    for (int level = 0; level < depth - 1; ++level) {
        open += level % 2 ? "<array>" : "<dict><key>k</key>";
        close.prepend(level % 2 ? "</array>" : "</dict>");
    }
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + open + "<array/>" + close + "</plist>\n";
}
}

// Nesting is measured before parsing: libplist and the conversion recurse, and 50,000 levels
// (under a megabyte) overflowed the stack. The limit holds alike for both forms.
TEST(PropertyList, NestingDeeperThanTheLimitIsRefusedOnce)
{
    QStringList log;
    SystemLog::setSink([&](const QString &line) { log << line; });
    struct Case {
        int depth;
        bool readable;
    };
    for (const Case c : {Case{PropertyList::kMaximumNesting, true}, Case{PropertyList::kMaximumNesting + 1, false},
                         Case{50000, false}}) {
        const QByteArray xml = nestedXml(c.depth);
        for (const QByteArray &data : {xml, binaryPlistFromXml(xml)}) {
            SCOPED_TRACE(testing::Message() << c.depth << (data.startsWith("bplist") ? " binary" : " xml"));
            ASSERT_FALSE(data.isEmpty());
            log.clear();
            const QVariant value = PropertyList::fromData(data);
            EXPECT_EQ(value.isValid(), c.readable);
            if (c.readable) {
                QVariant inner = value;
                int depth = 1;
                for (; inner.typeId() == QMetaType::QVariantMap || !inner.toList().isEmpty(); ++depth)
                    inner = inner.typeId() == QMetaType::QVariantMap ? inner.toMap().value("k") : inner.toList().front();
                EXPECT_EQ(depth, c.depth);
            }
            EXPECT_EQ(log.size(), c.readable ? 0 : 1);
        }
    }
    // An array that holds itself is refused, not followed for ever.
    QByteArray loop("bplist00\xa1\x00\x08", 11);
    loop += QByteArray(6, '\0') + QByteArray("\x01\x01", 2) + QByteArray(7, '\0') + '\x01' + QByteArray(8, '\0')
            + QByteArray(7, '\0') + '\x0a';
    EXPECT_FALSE(PropertyList::fromData(loop).isValid());

    // Arrays that each name the next one twice: a hundred bytes that libplist would unfold
    // into 2^26 values (and 8 GB) are refused; a dozen levels of it are read.
    for (const int levels : {12, 26}) {
        SCOPED_TRACE(levels);
        QByteArray shared("bplist00");
        QByteArray offsets;
        for (int i = 0; i <= levels; ++i) {
            offsets += char((shared.size() >> 8) & 0xFF);
            offsets += char(shared.size() & 0xFF);
            if (i < levels)
                shared += QByteArray(1, char(0xA2)) + QByteArray(2, char(i + 1));
            else
                shared += QByteArray("\x10\x01", 2);
        }
        const qsizetype table = shared.size();
        shared += offsets + QByteArray(6, '\0') + QByteArray("\x02\x01", 2);
        for (const qint64 field : {qint64(levels + 1), qint64(0), qint64(table)})
            for (int byte = 7; byte >= 0; --byte)
                shared += char((field >> (8 * byte)) & 0xFF);
        log.clear();
        EXPECT_EQ(PropertyList::fromData(shared).isValid(), levels == 12);
        EXPECT_EQ(log.size(), levels == 12 ? 0 : 1);
    }
    SystemLog::setSink({});
}

// libplist asserts (and so ends the program) on a dictionary key whose text holds a NUL
// character; such a list is refused as damaged before libplist's getters see it, in both of
// the binary form's key encodings, and a file of it is logged once however often it is read.
TEST(PropertyList, KeysWithNulCharactersAreRefusedAsDamaged)
{
    QStringList log;
    SystemLog::setSink([&](const QString &line) { log << line; });
    struct Case {
        const char *name;
        QByteArray key;     // as the binary form stores it
        QByteArray damaged; // the same bytes with a NUL character
    };
    const Case cases[] = {
        {"ASCII key", QByteArray("stamp"), QByteArray("st\0mp", 5)},
        {"UTF-16 key", QByteArray("\0s\0t\0\xe4", 6), QByteArray("\0s\0\0\0\xe4", 6)},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = c.key.startsWith('\0') ? QByteArray("<plist><dict><key>st\xc3\xa4</key><real>1</real></dict></plist>")
                                                      : QByteArray("<plist><dict><key>stamp</key><real>1</real></dict></plist>");
        QByteArray binary = binaryPlistFromXml(xml);
        ASSERT_TRUE(PropertyList::fromData(binary).isValid());
        const qsizetype at = binary.indexOf(c.key);
        ASSERT_GE(at, 0);
        binary.replace(at, c.key.size(), c.damaged);
        log.clear();
        EXPECT_FALSE(PropertyList::fromData(binary).isValid());
        EXPECT_EQ(log.size(), 1);

        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".plist");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(binary);
        file.close();
        log.clear();
        QString why;
        EXPECT_FALSE(PropertyList::readFile(path, PropertyList::kSmallFileLimit, &why).isValid());
        EXPECT_FALSE(PropertyList::readFile(path, PropertyList::kSmallFileLimit).isValid());
        EXPECT_EQ(why, QStringLiteral("it is damaged"));
        EXPECT_EQ(log.size(), 1) << log.join('\n').toStdString();
    }
    SystemLog::setSink({});
}

// Only a regular file within the cap is read: a FIFO or a link to a device under the name is
// refused at once (opened without blocking, checked before reading), and a file past the cap
// is refused before any of it is read.
TEST(PropertyList, OnlyRegularFilesWithinTheCapAreRead)
{
    SystemLog::setSink([](const QString &) {});
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.plist");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString huge = dir.filePath("huge.plist"); // 300 MB, sparse: nothing of it is on the disk
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist><string>");
        ASSERT_TRUE(file.resize(300 * 1024 * 1024));
    }
    const QString folder = dir.filePath("folder.plist");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString small = dir.filePath("small.plist");
    ASSERT_TRUE(PropertyList::writeFile(small, QVariantMap{{"story", QStringLiteral("Owls")}}));
    struct Case {
        QString path;
        qint64 cap;
        QString why; // empty: read
    };
    const Case cases[] = {
        {fifo, PropertyList::kSmallFileLimit, QStringLiteral("it is not a regular file")},
        {zero, PropertyList::kSmallFileLimit, QStringLiteral("it is not a regular file")},
        {folder, PropertyList::kSmallFileLimit, QStringLiteral("it is not a regular file")},
        {huge, PropertyList::kSmallFileLimit, QStringLiteral("it is larger than 1048576 bytes")},
        {small, QFileInfo(small).size(), QString()},
        {small, QFileInfo(small).size() - 1, QStringLiteral("it is larger than %1 bytes").arg(QFileInfo(small).size() - 1)},
        {dir.filePath("missing.plist"), PropertyList::kSmallFileLimit, QStringLiteral("it is missing (is its disk connected?)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.cap));
        auto reading = std::async(std::launch::async, [&] {
            QString why;
            const bool read = PropertyList::readFile(c.path, c.cap, &why).isValid();
            return std::make_pair(read, why);
        });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocks";
            // Let a read waiting for a writer of the FIFO go.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            reading.wait();
            ::close(writer);
            continue;
        }
        const auto [read, why] = reading.get();
        EXPECT_EQ(read, c.why.isEmpty());
        EXPECT_EQ(why, c.why);
    }
    SystemLog::setSink({});
}

// Saving writes a new file beside the old one and renames it over: a link under the name is
// replaced by the new file and its target is never written, also where the link leads nowhere.
TEST(PropertyList, SavingReplacesALinkAndNeverWritesThroughIt)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the family's letter");
    file.close();
    for (const QString &target : {outside, dir.filePath("nowhere/new.txt")}) {
        SCOPED_TRACE(target.toStdString());
        const QString path = dir.filePath("castings.plist");
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(target, path));
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantList{QStringLiteral("Wolf")}));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(PropertyList::readFile(path, PropertyList::kSmallFileLimit).toList(), QVariantList{QStringLiteral("Wolf")});
    }
    EXPECT_EQ(readAll(outside), QByteArray("the family's letter"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"castings.plist", "outside.txt"}));
}

// A save the disk refuses says why in words and keeps the old file.
TEST(PropertyList, AFailedSaveSaysWhyInWords)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    const TmpfsMount disk(folder, "size=64k");
    REQUIRE_MOUNT(disk);
    const QString path = folder + "/project.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"story", QStringLiteral("Owls")}}));
    const QByteArray before = readAll(path);
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
        }
    }
    QString why;
    int code = 0;
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"story", QString(8192, 'b')}}, &why, &code));
    EXPECT_EQ(why, QStringLiteral("the disk is full"));
    EXPECT_EQ(code, ENOSPC);
    EXPECT_EQ(readAll(path), before);
    QFile::remove(folder + "/filler");

    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"story", QStringLiteral("Bats")}}, &why));
    EXPECT_EQ(why, QStringLiteral("the disk is read-only"));
    EXPECT_EQ(readAll(path), before);
}
