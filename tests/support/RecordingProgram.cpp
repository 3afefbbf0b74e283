/*
 * Writes a small shell script that notes its arguments in a file beside it, then waits for that
 * file to appear and splits it into lines.
 */
#include "tests/support/RecordingProgram.h"

#include <QFile>
#include <QTest>

RecordingProgram::RecordingProgram(const QString &folder, const QString &name)
    : m_path(folder + QLatin1Char('/') + name), m_record(folder + QLatin1Char('/') + name + QStringLiteral(".arguments"))
{
    QFile program(m_path);
    if (!program.open(QIODevice::WriteOnly))
        return;
    // Written under another name and renamed, so a reader never sees half a record.
    program.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                      .arg(m_record).toUtf8());
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList RecordingProgram::waitForArguments(int timeoutMs) const
{
    // qWaitFor keeps the event loop running, so code under test that needs it can still start the
    // program.
    if (!QTest::qWaitFor([&] { return QFile::exists(m_record); }, timeoutMs))
        return {};
    QFile record(m_record);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    // The newline after the last argument leaves an empty piece, which is dropped: "a\nb\n" gives
    // a and b.
    QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
