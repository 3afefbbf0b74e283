#include "tests/support/FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
        return;
    // Without this the kernel ends the process with SIGXFSZ instead of failing the write.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = m_saved;
    capped.rlim_cur = bytes;
    m_active = setrlimit(RLIMIT_FSIZE, &capped) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_active)
        setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_previousHandler);
}
