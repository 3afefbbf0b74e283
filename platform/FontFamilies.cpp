#include "platform/FontFamilies.h"

#include <array>
#include <utility>

QString FontFamilies::installed(const QString &family)
{
    static const std::array<std::pair<const char *, const char *>, 8> standIns{{
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"Helvetica Neue", "Liberation Sans"},
        {"Times", "Liberation Serif"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier", "Liberation Mono"},
        {"Courier New", "Liberation Mono"},
        {"Comic Sans MS", "Comic Neue"},
    }};
    const QString name = family.trimmed();
    for (const auto &[designed, standIn] : standIns) {
        if (name.compare(QLatin1String(designed), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(standIn);
    }
    // The untrimmed original goes back; a longer name such as Helvetica Neue Light matches no
    // entry and ends here.
    return family;
}
