#pragma once

#include "installer/ShelverAlerts.h"
#include "installer/TDInstaller.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class RecordingAlerts : public ShelverAlerts
{
public:
    void runModal(const Alert &alert) override { shown.push_back(alert); }
    std::vector<Alert> shown;
};

// A private Application Support folder under a temporary root, with a "Downloads" folder for
// packages opened from the desktop and an "outside" folder that nothing may ever reach.
class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString tandrel() const { return root.path() + QStringLiteral("/Tandrel"); }
    QString stories() const { return tandrel() + QStringLiteral("/Stories"); }
    QString temporary() const { return tandrel() + QStringLiteral("/TempStories"); }
    QString downloads() const { return root.path() + QStringLiteral("/Downloads"); }
    QString outside() const { return root.path() + QStringLiteral("/outside"); }

    // Writes the package into folder (made when missing) and answers its path.
    QString package(const QString &folder, const QString &name, const QByteArray &zip) const;
    // One whole Shelver run with these files handed over; answers the one alert shown.
    ShelverAlerts::Alert run(const QStringList &files);
    ShelverAlerts::Alert run(const QString &file) { return run(QStringList{file}); }
    // Everything under the root: each path with its kind, mode and contents or link target.
    std::map<std::string, std::string> snapshot() const;
    // Staging folders of any run, in the stories folder or beside it.
    QStringList staging() const;

    QTemporaryDir root;
    RecordingAlerts alerts;
    QStringList log;
    int terminations = 0;
    TDInstaller::Limits savedLimits;
};

extern const char *const successText;
extern const char *const noNewStoriesText;
