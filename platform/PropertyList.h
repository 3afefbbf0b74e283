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
    // A dictionary written with its keys in this order (a QVariantMap writes them sorted).
    // Reading always gives QVariantMap.
    struct OrderedDictionary {
        QList<std::pair<QString, QVariant>> entries;
        void insert(const QString &key, const QVariant &value) { entries.append({key, value}); }
    };
    // The binary form may name one object many times, and each naming is a value of its own
    // once read: more values than this (or than twice the namings stored) are refused.
    static constexpr qint64 kMaximumValues = 1000000;

    // An invalid QVariant when the bytes are no property list.
    static QVariant fromData(const QByteArray &data);
    // An invalid QVariant when the file cannot be read or holds no property list.
    static QVariant readFile(const QString &path, QString *error = nullptr);

    // Empty when the tree holds a value a property list cannot carry.
    static QByteArray toXml(const QVariant &value);
    // Replaces the file as a whole, or leaves the old one untouched and returns false.
    static bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);

    // A number read from a file: integer, real or boolean. Anything else, NaN and infinities count as
    // missing and read as 0, so damaged files cannot push non-finite values into geometry.
    static double toNumber(const QVariant &value);
};

Q_DECLARE_METATYPE(PropertyList::OrderedDictionary)
