#pragma once

#include <QByteArray>
#include <QString>

// A tmpfs mounted at a folder (made when missing) for the lifetime of the object, to stand in for
// another disk or a small one. Mounting needs root: mounted() is false otherwise, error() says
// why, and the test skips. The first mount moves the test process into a private mount
// namespace where it can, so not even a crashed test leaves a mount behind.
class TmpfsMount
{
public:
    explicit TmpfsMount(const QString &folder, const QByteArray &options = "size=16m");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

// Skips the test unless the mount is in place.
#define REQUIRE_MOUNT(mount)                                                                       \
    if (!(mount).mounted())                                                                        \
    GTEST_SKIP() << "needs a tmpfs mount (run as root): " << (mount).error().toStdString()
