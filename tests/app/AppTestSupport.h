#pragma once

#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "platform/SystemLog.h"
#include "recording/TDRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Alerts answered from a script (the default button once the script runs out), every one kept.
class FakeAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override
    {
        shown << alert;
        if (onAlert)
            onAlert(alert);
        return answers.isEmpty() ? Answer::Default : answers.takeFirst();
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const Alert &alert : shown)
            texts << alert.messageText;
        return texts;
    }
    QList<Alert> shown;
    QList<Answer> answers;
    std::function<void(const Alert &)> onAlert;
};

// One test's world: settings, the data folder and the application's state of its own, and the
// log lines it writes.
class AppSandbox
{
public:
    AppSandbox()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath(QStringLiteral("settings")));
        QSettings().clear();
        AppPaths::setApplicationSupport(folder.filePath(QStringLiteral("support")));
        TandrelAppState::setShared(&state);
        SystemLog::setSink([this](const QString &line) { log << line; });
    }
    ~AppSandbox()
    {
        SystemLog::setSink({});
        TandrelAppState::setShared(nullptr);
        AppPaths::setApplicationSupport(QString());
    }
    QString path(const QString &name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    TandrelAppState state;
    QStringList log;
};

// Stand-in devices through the same capture path as real ones.
inline CaptureDevice lavfiDevice(const QString &identifier, const QString &title, const QString &graph)
{
    return {identifier, title, {QStringLiteral("lavfi"), graph, {}}};
}

inline CaptureDevice standInCamera(const QString &identifier = QStringLiteral("camera-1"),
                                   const QString &title = QStringLiteral("Stand-in Camera"))
{
    return lavfiDevice(identifier, title, QStringLiteral("testsrc2=size=320x240:rate=30,realtime"));
}

inline CaptureDevice standInMicrophone(const QString &identifier = QStringLiteral("microphone-1"),
                                       const QString &title = QStringLiteral("Stand-in Microphone"))
{
    return lavfiDevice(identifier, title, QStringLiteral("sine=frequency=440:sample_rate=44100,arealtime"));
}

// Runs the event loop until `done` holds or `ms` pass; answers whether it held. The default
// only bounds a hang: a sanitizer build on a busy machine may be many times slower.
inline bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}
