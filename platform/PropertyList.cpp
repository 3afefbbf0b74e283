#include "platform/PropertyList.h"

#include "platform/SystemLog.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <vector>

namespace {

// libplist parses reals with atof, which follows LC_NUMERIC; Qt sets that from the user's
// environment, so a comma-decimal locale would silently turn 0.5 into 0. Pin the C numeric
// rules for this thread while libplist runs.
class CNumericScope
{
public:
    CNumericScope()
    {
        locale_t base = duplocale(LC_GLOBAL_LOCALE);
        m_locale = base ? newlocale(LC_NUMERIC_MASK, "C", base) : nullptr;
        if (!m_locale && base)
            freelocale(base);
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CNumericScope()
    {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CNumericScope(const CNumericScope &) = delete;
    CNumericScope &operator=(const CNumericScope &) = delete;

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist parses, frees and converts nested containers by recursion, so a small file nested
// deep enough overflows the stack; the nesting is measured before libplist sees the bytes.
enum class Nesting { Within, TooDeep, Broken };

Nesting xmlNesting(const QByteArray &data, int limit)
{
    const char *p = data.constData();
    const char *const end = p + data.size();
    auto startsWith = [&](const char *at, const char *text) {
        const size_t length = std::strlen(text);
        return size_t(end - at) >= length && std::memcmp(at, text, length) == 0;
    };
    auto skipPast = [&](const char *from, const char *text) -> const char * {
        const QByteArrayView rest(from, end - from);
        const qsizetype found = rest.indexOf(QByteArrayView(text));
        return found < 0 ? end : from + found + qsizetype(std::strlen(text));
    };
    // A container's name ends its tag name: "<dict>", "<dict />", not "<dictionary>".
    auto names = [&](const char *at, const char *name) {
        const size_t length = std::strlen(name);
        if (!startsWith(at, name))
            return false;
        const char next = at + length < end ? at[length] : '>';
        return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
    };
    int depth = 0;
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (p + 1 < end && p[1] == '/') {
            if (names(p + 2, "dict") || names(p + 2, "array"))
                --depth;
            p += 2;
        } else if (names(p + 1, "dict") || names(p + 1, "array")) {
            const char *close = static_cast<const char *>(std::memchr(p, '>', size_t(end - p)));
            if (!close)
                return Nesting::Broken;
            // An empty "<array/>" counts as deep as a full one.
            if (depth + 1 > limit)
                return Nesting::TooDeep;
            if (close[-1] != '/')
                ++depth;
            p = close + 1;
        } else {
            ++p;
        }
    }
    return Nesting::Within;
}

// The binary form is a table of objects that arrays, sets and dictionaries name by number;
// the deepest chain of references from the top object is its nesting. Each object is walked
// again only when reached deeper than before, so shared objects cost at most `limit` visits.
Nesting binaryNesting(const QByteArray &data, int limit)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + 32)
        return Nesting::Broken;
    auto number = [&](quint64 at, int width, quint64 *value) {
        if (width < 1 || width > 8 || at > size || size - at < quint64(width))
            return false;
        quint64 result = 0;
        for (int i = 0; i < width; ++i)
            result = result << 8 | bytes[at + quint64(i)];
        *value = result;
        return true;
    };
    const quint64 trailer = size - 32;
    const int offsetWidth = bytes[trailer + 6];
    const int referenceWidth = bytes[trailer + 7];
    quint64 count = 0, top = 0, table = 0;
    number(trailer + 8, 8, &count);
    number(trailer + 16, 8, &top);
    number(trailer + 24, 8, &table);
    if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8 || top >= count
        || table > trailer || count > (trailer - table) / quint64(offsetWidth))
        return Nesting::Broken;

    std::vector<int> reached(count, 0);
    std::vector<std::pair<quint64, int>> pending{{top, 1}};
    while (!pending.empty()) {
        const auto [object, depth] = pending.back();
        pending.pop_back();
        if (reached[object] >= depth)
            continue;
        reached[object] = depth;
        quint64 at = 0;
        if (!number(table + object * quint64(offsetWidth), offsetWidth, &at) || at >= trailer)
            return Nesting::Broken;
        const int type = bytes[at] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            continue;
        if (depth > limit)
            return Nesting::TooDeep;
        quint64 entries = bytes[at] & 0xF;
        ++at;
        if (entries == 0xF) {
            if (at >= trailer || (bytes[at] >> 4) != 0x1)
                return Nesting::Broken;
            const int width = 1 << (bytes[at] & 0xF);
            if (!number(at + 1, width, &entries))
                return Nesting::Broken;
            at += 1 + quint64(width);
        }
        const quint64 references = type == 0xD ? 2 * entries : entries;
        if (entries > trailer || references > (trailer - std::min(at, trailer)) / quint64(referenceWidth))
            return Nesting::Broken;
        for (quint64 i = 0; i < references; ++i) {
            quint64 child = 0;
            number(at + i * quint64(referenceWidth), referenceWidth, &child);
            if (child >= count)
                return Nesting::Broken;
            pending.emplace_back(child, depth + 1);
        }
    }
    return Nesting::Within;
}

// Dates in libplist 2.2 count seconds from 1 January 2001, UTC.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        // 2.2 keeps every integer as 64 bits without its sign; files hold signed values.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        const qint64 ms = (kReferenceDateUnixSeconds + seconds) * 1000 + micros / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, qsizetype(length));
    }
    default:
        return QVariant();
    }
}

plist_t fromVariant(const QVariant &value);

template<typename Entries>
plist_t dictionaryFrom(const Entries &entries)
{
    plist_t dict = plist_new_dict();
    for (const auto &[key, element] : entries) {
        plist_t item = fromVariant(element);
        if (!item) {
            plist_free(dict);
            return nullptr;
        }
        plist_dict_set_item(dict, key.toUtf8().constData(), item);
    }
    return dict;
}

// Null when the value has no property-list form.
plist_t fromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<PropertyList::OrderedDictionary>())
        return dictionaryFrom(value.value<PropertyList::OrderedDictionary>().entries);
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return dictionaryFrom(map.asKeyValueRange());
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &element : value.toList()) {
            plist_t item = fromVariant(element);
            if (!item) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, item);
        }
        return array;
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000;
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(seconds), int32_t((ms - seconds * 1000) * 1000));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        return nullptr;
    }
}

}

QVariant PropertyList::fromData(const QByteArray &data)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return QVariant();
    const Nesting nesting = data.startsWith("bplist") ? binaryNesting(data, kMaximumNesting)
                                                      : xmlNesting(data, kMaximumNesting);
    if (nesting == Nesting::TooDeep)
        SystemLog::write(QStringLiteral("A property list nested deeper than %1 levels was refused.").arg(kMaximumNesting));
    if (nesting != Nesting::Within)
        return QVariant();
    plist_t root = nullptr;
    {
        CNumericScope numeric;
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root)
        return QVariant();
    PlistPtr owner(root);
    return toVariant(root);
}

QVariant PropertyList::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QVariant();
    }
    const QVariant value = fromData(file.readAll());
    if (!value.isValid() && error)
        *error = QStringLiteral("not a property list");
    return value;
}

QByteArray PropertyList::toXml(const QVariant &value)
{
    PlistPtr root(fromVariant(value));
    if (!root)
        return QByteArray();
    char *xml = nullptr;
    uint32_t length = 0;
    {
        CNumericScope numeric;
        plist_to_xml(root.get(), &xml, &length);
    }
    if (!xml)
        return QByteArray();
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

bool PropertyList::writeFile(const QString &path, const QVariant &value, QString *error)
{
    const QByteArray xml = toXml(value);
    if (xml.isEmpty()) {
        if (error)
            *error = QStringLiteral("value has no property-list form");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

double PropertyList::toNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        return std::isfinite(number) ? number : 0.0;
    }
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}
