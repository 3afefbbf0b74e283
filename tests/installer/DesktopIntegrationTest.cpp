/*
 * Checks the packaging files against each other: the MIME definition is copied into a temporary
 * data folder and looked up through Qt, and the type name found there is compared with what the
 * desktop launchers declare.
 */
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The first line starting with the key wins, whatever group it is in; an unreadable file or absent
// key gives an empty string, which fails the comparisons below.
QString desktopValue(const QString &file, const QString &key)
{
    QFile desktop(QStringLiteral(TANDREL_SOURCE_DIR "/packaging/") + file);
    if (!desktop.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!desktop.atEnd()) {
        const QString line = QString::fromUtf8(desktop.readLine()).trimmed();
        // Including the equals sign stops a longer key with the same beginning from matching.
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

// A ".tdr-s" file gets the package type, and Shelver's launcher claims that type and takes the file.
TEST(DesktopIntegration, PackagesOpenWithShelver)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("mime/packages")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TANDREL_SOURCE_DIR "/packaging/tandrel-story-package.xml"),
                            data.path() + QStringLiteral("/mime/packages/tandrel-story-package.xml")));
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    // The ASSERTs all come before this change, so none can return early and skip the restore at
    // the end.
    qputenv("XDG_DATA_DIRS", data.path().toUtf8() + ":/usr/share");

    // Matching by extension alone means Bears.tdr-s need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("Bears.tdr-s"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name().toStdString(), "application/x-tandrel-story-package");
    EXPECT_TRUE(type.inherits(QStringLiteral("application/zip")));

    EXPECT_EQ(desktopValue(QStringLiteral("shelver.desktop"), QStringLiteral("MimeType")).toStdString(),
              type.name().toStdString() + ";");
    // %f takes a single file, %F a list.
    EXPECT_EQ(desktopValue(QStringLiteral("shelver.desktop"), QStringLiteral("Exec")).toStdString(), "shelver %f");
    EXPECT_EQ(desktopValue(QStringLiteral("tandrel.desktop"), QStringLiteral("Exec")).toStdString(), "tandrel %F");
    qputenv("XDG_DATA_DIRS", savedDirs);
}
