#include "tests/support/CommaDecimalLocale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <cstring>

namespace {
// Built once per test program; localedef takes about a second.
QString compiledLocaleFolder()
{
    static QTemporaryDir folder;
    static bool built = [] {
        if (!folder.isValid() || QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty())
            return false;
        const QString source = folder.filePath(QStringLiteral("comma.src"));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        file.close();
        QProcess localedef;
        // -c: the other categories are left undefined on purpose, which localedef warns about.
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-c"), QStringLiteral("-i"), source, QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), folder.filePath(QStringLiteral("comma.UTF-8"))});
        localedef.waitForFinished(30000);
        return QFile::exists(folder.filePath(QStringLiteral("comma.UTF-8/LC_NUMERIC")));
    }();
    return built ? folder.path() : QString();
}
}

CommaDecimalLocale::CommaDecimalLocale()
{
    const QString folder = compiledLocaleFolder();
    if (folder.isEmpty())
        return;
    qputenv("LOCPATH", QFile::encodeName(folder));
    m_active = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr
               && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
}

// glibc keeps the LOCPATH search list of a locale loaded from a custom folder for the life of
// the process; that is not a leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}
