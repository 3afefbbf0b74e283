#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include "tests/support/BinaryPlist.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/FileSizeLimit.h"

#include <QDateTime>
#include <QDir>
#include <QPointF>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <limits>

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
    EXPECT_EQ(PropertyList::readFile(path).toMap(), sampleTree());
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
    EXPECT_FALSE(PropertyList::readFile(dir.filePath("missing.plist"), &error).isValid());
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
