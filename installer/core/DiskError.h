#pragma once

#include <QString>

#include <stdexcept>

// A file system call that failed while installing, for a reason of the disk rather than of the
// package (full, read-only, no permission, an input/output error). what() is a plain sentence
// for the user.
class DiskError : public std::runtime_error
{
public:
    // action says what failed, path where: "Cannot write", "/home/.../Stories/Owls.xml".
    DiskError(int code, const QString &action, const QString &path);

    int code() const { return m_code; }
    // The cause of an errno in plain words, such as "the disk is full".
    static QString cause(int code);

private:
    int m_code;
};
