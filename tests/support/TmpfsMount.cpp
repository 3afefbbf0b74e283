/*
 * Mounts a tmpfs on construction and detaches it on destruction; a refused mount is kept as text,
 * not thrown.
 */
#include "tests/support/TmpfsMount.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Mounts made in a private namespace vanish with the process, whatever ends it.
void enterPrivateNamespace()
{
    // The static runs this once per process. MS_PRIVATE keeps later mounts from spreading back to
    // the parent namespace.
    static const bool entered = ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)entered;
}

} // namespace

TmpfsMount::TmpfsMount(const QString &folder, const QByteArray &options)
    : m_folder(QFile::encodeName(folder))
{
    QDir().mkpath(folder);
    if (::geteuid() != 0) {
        m_error = QStringLiteral("not running as root");
        return;
    }
    enterPrivateNamespace();
    if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH unhooks the folder at once, even while files in it are open.
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
}
