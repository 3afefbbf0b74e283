/*
 * Checks and shortens single names character by character, counting UTF-8 bytes rather than
 * QString units when shortening.
 */
#include "platform/PathComponent.h"

bool PathComponent::isSingle(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    return true;
}

QString PathComponent::fitted(const QString &name, int maximumBytes)
{
    qsizetype end = 0;
    int bytes = 0;
    while (end < name.size()) {
        // A surrogate pair is one character of 4 bytes; a cut between its halves would leave
        // invalid text.
        const bool pair = name[end].isHighSurrogate() && end + 1 < name.size() && name[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const int size = int(name.mid(end, units).toUtf8().size());
        // With a limit of 2, "aé" counts 1, then 3, and is cut to "a".
        if (bytes + size > maximumBytes)
            break;
        bytes += size;
        end += units;
    }
    return name.left(end);
}
