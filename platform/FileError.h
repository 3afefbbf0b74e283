#pragma once

#include <QString>

// The cause of a failed file operation in the words a family reads in an alert: "the disk is
// full", "the disk is read-only", "permission was refused". Every save and install failure is
// told through here, so the same cause reads the same everywhere.
class FileError
{
public:
    // An errno value in words, without a full stop.
    static QString cause(int code);
    // Words such as cause() gives as a sentence of their own: "The disk is full."
    static QString sentence(const QString &words);
};
