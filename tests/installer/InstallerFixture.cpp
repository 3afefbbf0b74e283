/*
 * Gives each installer test a throwaway disk tree and a way to drive Shelver over it. SetUp()
 * points the application support folder and the log at the fixture, run() passes files through a
 * fresh delegate and hands back the alert it recorded, and snapshot() and staging() read the tree
 * so a test can compare it before and after. The folder, the log sink and the limits are set
 * through static calls and outlive the fixture object, so TearDown() resets them for the next
 * test.
 */
#include "InstallerFixture.h"

#include "ZipFixture.h"
#include "installer/ShelverAppDelegate.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <filesystem>

const char *const successText = "New stories have been installed successfully.";
const char *const noNewStoriesText = "No new stories has been installed.";

void InstallerTest::SetUp()
{
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("outside"));
    AppPaths::setApplicationSupport(tandrel());
    // The sink captures this fixture, so TearDown() must replace it before the fixture is
    // destroyed.
    SystemLog::setSink([this](const QString &line) { log.append(line); });
    savedLimits = TDInstaller::limits();
}

void InstallerTest::TearDown()
{
    TDInstaller::setLimits(savedLimits);
    SystemLog::setSink({});
    AppPaths::setApplicationSupport(QString());
}

QString InstallerTest::package(const QString &folder, const QString &name, const QByteArray &zip) const
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    writeFile(path, zip);
    return path;
}

ShelverAlerts::Alert InstallerTest::run(const QStringList &files)
{
    // A test may call run() several times on the same recorders, so both counts are compared with
    // their values before this run: a second run starts with one alert shown and must end with
    // two.
    const size_t shownBefore = alerts.shown.size();
    const int terminationsBefore = terminations;
    ShelverAppDelegate delegate(&alerts);
    delegate.setTerminator([this] { ++terminations; });
    delegate.application(nullptr, files);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(terminations, terminationsBefore + 1) << "every run ends the program once";
    // Leaving here keeps back() from being called on an empty list or returning the alert of an
    // earlier run.
    if (alerts.shown.size() != shownBefore + 1) {
        ADD_FAILURE() << "expected exactly one alert, got " << alerts.shown.size() - shownBefore;
        return {};
    }
    const ShelverAlerts::Alert alert = alerts.shown.back();
    EXPECT_EQ(alert.defaultButton, QStringLiteral("OK"));
    return alert;
}

std::map<std::string, std::string> InstallerTest::snapshot() const
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    const fs::path base(QFile::encodeName(root.path()).toStdString());
    // The iterator does not descend into linked folders by default, so a link appears as one
    // entry.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(base)) {
        // Lexically: relative() would resolve links and fold them into their targets.
        std::string &description = entries[entry.path().lexically_relative(base).string()];
        const fs::file_status status = entry.symlink_status();
        const std::string mode = QString::number(int(status.permissions()), 8).toStdString();
        if (fs::is_symlink(status)) {
            description = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            description = "folder " + mode;
        } else {
            const QByteArray contents = readFile(QFile::decodeName(QByteArray::fromStdString(entry.path().string())));
            description = "file " + mode + " " + QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex().toStdString();
        }
    }
    return entries;
}

QStringList InstallerTest::staging() const
{
    QStringList found;
    for (const QString &folder : {stories(), tandrel()}) {
        // Both prefixes start with a dot, so without QDir::Hidden no staging folder would be
        // listed.
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (name.startsWith(QLatin1String(".shelver-staging-")) || name.startsWith(QLatin1String(".staging-")))
                found.append(folder + QLatin1Char('/') + name);
        }
    }
    return found;
}
