#pragma once

#include <QString>
#include <QStringList>

// A stand-in executable in a temporary folder that writes the arguments it was started with
// to a file, one a line, so tests can see exactly what a started program received.
class RecordingProgram
{
public:
    RecordingProgram(const QString &folder, const QString &name);

    QString path() const { return m_path; }
    // Waits until the program has run; empty on time-out.
    QStringList waitForArguments(int timeoutMs = 30000) const;

private:
    QString m_path;
    QString m_record;
};
