/*
 * Owns one descriptor at a time: moving hands it over and leaves -1 behind, so two objects never
 * close the same one.
 */
#pragma once

#include <unistd.h>

#include <utility>

// An open file descriptor, closed when it goes; -1 holds none.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        // Without this check a self-move would close the descriptor and end up holding -1.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // The argument is evaluated before the old descriptor is closed, so removeTree can open a
    // subfolder relative to the very descriptor it replaces.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};
