#pragma once

#include <sys/resource.h>

// Caps the size of files this process may write, for the lifetime of the object: writes past
// the cap fail as on a full disk, for root too. Stands in for a disk that fills mid-save.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    struct rlimit m_saved {};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};
