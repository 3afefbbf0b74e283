#pragma once

#include <functional>

// Runs `work` in a child process and kills it (SIGKILL, as a power cut would) once the work
// calls the `ready` it is given; returns after the child is gone. False when the child could
// not be started or ended before it was ready.
bool runUntilKilled(const std::function<void(const std::function<void()> &ready)> &work);

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Starts `program` afresh (nothing of this process's threads or locks carries over, unlike a
// fork) and kills it (SIGKILL) once it has created the file `readyFile`; returns after the
// program is gone. False when it did not start or ended, or took `timeoutMs`, before it was ready.
bool runProgramUntilKilled(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                           const QString &readyFile, int timeoutMs = 30000);
