#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QVariant>

#include <utility>

// Property lists as QVariant trees: dictionaries are QVariantMap, arrays QVariantList, and the
// scalars QString, qint64, double, bool, QDateTime (UTC) and QByteArray (data). Reading takes
// the XML or the binary form; writing always produces XML.
class PropertyList
{
public:
    // Arrays and dictionaries nest at most this deep in what is read; deeper is refused (and
    // logged), since nothing the program stores comes near it.
    static constexpr int kMaximumNesting = 64;
    // The binary form may name one object many times, and each naming is a value of its own
    // once read: more values than this (or than twice the namings stored) are refused.
    static constexpr qint64 kMaximumValues = 1000000;

    // A dictionary written with its keys in this order (a QVariantMap writes them sorted).
    // Reading always gives QVariantMap.
    struct OrderedDictionary {
        QList<std::pair<QString, QVariant>> entries;
        void insert(const QString &key, const QVariant &value) { entries.append({key, value}); }
    };

    // Caps for files read, from the sizes the program writes: a project's settings or castings
    // take a few hundred bytes (a long dedication a few kilobytes).
    static constexpr qint64 kSmallFileLimit = 1024 * 1024;

    // An invalid QVariant when the bytes are no property list (logged).
    static QVariant fromData(const QByteArray &data);
    // An invalid QVariant, with the reason, when nothing of that name is there, or it is no
    // regular file, holds more than `maximumBytes` or no valid property list: such a file is
    // refused before libplist reads it and named in the log once (a missing one is not).
    static QVariant readFile(const QString &path, qint64 maximumBytes, QString *error = nullptr);

    // Empty when the tree holds a value a property list cannot carry.
    static QByteArray toXml(const QVariant &value);
    // Replaces the file as a whole, a link at the path included (never written through), or
    // leaves the old one untouched and returns false with the cause in words and its errno.
    // A file larger than `maximumBytes` (the cap its reader reads with) is not written.
    static bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr, int *code = nullptr,
                          qint64 maximumBytes = -1);

    // A number read from a file: integer, real or boolean. Anything else, NaN and infinities count as
    // missing and read as 0, so damaged files cannot push non-finite values into geometry.
    static double toNumber(const QVariant &value);
};

Q_DECLARE_METATYPE(PropertyList::OrderedDictionary)
