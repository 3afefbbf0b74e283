#include "FuzzFolder.h"

#include "installer/TDInstaller.h"
#include "installer/TDPackageRejected.h"
#include "platform/AppPaths.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

// Story packages come from the web service or from anywhere on the disk: Shelver unpacks any
// bytes into its staging area and lays them into the stories folder, or refuses them, without
// crashing and without leaving anything outside the stories folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = [] {
        AppPaths::setApplicationSupport(fuzzFolder() + QStringLiteral("/Support"));
        TDInstaller::Limits limits;
        limits.maxBytes = 8 << 20;
        limits.maxEntries = 2000;
        limits.maxNesting = 3;
        TDInstaller::setLimits(limits);
        return true;
    }();
    (void)ready;
    const QString package = writeInput(QStringLiteral("input.tdr-s"), data, size);
    try {
        TDInstaller::install(package, false);
    } catch (const TDPackageRejected &) {
    }
    // Only the stories folder may have changed.
    const QStringList around = QDir(fuzzFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : around)
        if (entry != QLatin1String("Support") && entry != QLatin1String("input.tdr-s"))
            __builtin_trap();
    QDir(AppPaths::storiesFolder()).removeRecursively();
    return 0;
}
