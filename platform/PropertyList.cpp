/*
 * Converts between property-list bytes and QVariant trees through libplist, with a measuring pass
 * of its own in front of the parser. Reading checks the size, then the nesting (one scanner for
 * XML, a walk over the object table for the binary form), lets libplist parse, and copies its tree
 * into QVariants before freeing it. Writing builds a libplist tree, prints it as XML and hands the
 * bytes to RegularFile::replace. The numeric locale is pinned just around the parsing and the
 * printing. What outlives a call is a mutex-guarded set of failures already logged.
 */
#include "platform/PropertyList.h"

#include "platform/RegularFile.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>

#include <plist/plist.h>

#include <cerrno>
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
        // On success newlocale takes over `base`, so the destructor frees m_locale alone; on
        // failure `base` is left as it was and has to be freed here.
        m_locale = base ? newlocale(LC_NUMERIC_MASK, "C", base) : nullptr;
        if (!m_locale && base)
            freelocale(base);
        // uselocale changes the calling thread only, so the scope must end on the thread that
        // began it. If no locale could be made, the thread keeps the one it had.
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CNumericScope()
    {
        // The earlier locale goes back first, because a locale still in use by a thread must not
        // be freed.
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
enum class Nesting { Within, TooDeep, TooLarge, Broken };

// Hops from one '<' to the next and counts open containers, without judging whether the text is
// well formed otherwise; that is left to libplist. With a limit of 2, "<array><array><array/>"
// stands at depth 2 when the third tag asks for 3, which is TooDeep.
Nesting xmlNesting(const QByteArray &data, int limit)
{
    const char *p = data.constData();
    const char *const end = p + data.size();
    auto startsWith = [&](const char *at, const char *text) {
        const size_t length = std::strlen(text);
        // The bytes left are compared first, so memcmp does not read past the end of the data.
        return size_t(end - at) >= length && std::memcmp(at, text, length) == 0;
    };
    auto skipPast = [&](const char *from, const char *text) -> const char * {
        const QByteArrayView rest(from, end - from);
        const qsizetype found = rest.indexOf(QByteArrayView(text));
        // An unclosed comment or CDATA section runs to the end, which also ends the scan.
        return found < 0 ? end : from + found + qsizetype(std::strlen(text));
    };
    // A container's name ends its tag name: "<dict>", "<dict />", not "<dictionary>".
    auto names = [&](const char *at, const char *name) {
        const size_t length = std::strlen(name);
        if (!startsWith(at, name))
            return false;
        // A name cut off by the end of the data counts as whole. For an opening tag the search for
        // '>' then fails and the data is Broken.
        const char next = at + length < end ? at[length] : '>';
        return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
    };
    int depth = 0;
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        // Comments and CDATA sections may hold text such as "<dict>" that opens nothing, so they
        // are jumped over whole.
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
            // A self-closed tag has no closing tag to lower the depth again, so it must not raise
            // it.
            if (close[-1] != '/')
                ++depth;
            p = close + 1;
        } else {
            ++p;
        }
    }
    return Nesting::Within;
}

// The binary form is a table of objects that arrays, sets and dictionaries name by number.
class BinaryShape
{
public:
    // Takes the layout from the last 32 bytes: two widths, then the object count, the top object
    // and the start of the offset table. In a file of 100 bytes the trailer starts at 68, so a
    // table at 60 with offsets one byte wide has room for at most 8 objects.
    explicit BinaryShape(const QByteArray &data)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(quint64(data.size()))
    {
        if (m_size < 8 + 32)
            return;
        m_trailer = m_size - 32;
        m_offsetWidth = m_bytes[m_trailer + 6];
        m_referenceWidth = m_bytes[m_trailer + 7];
        number(m_trailer + 8, 8, &m_count);
        number(m_trailer + 16, 8, &m_top);
        number(m_trailer + 24, 8, &m_table);
        // The order matters: the widths are tested before one divides, and the table's place
        // before it is subtracted. Dividing the room instead of multiplying the count avoids
        // overflow, and it ties m_count, which sizes the vectors below, to the length of the file.
        m_valid = m_offsetWidth >= 1 && m_offsetWidth <= 8 && m_referenceWidth >= 1 && m_referenceWidth <= 8
                  && m_top < m_count && m_table <= m_trailer && m_count <= (m_trailer - m_table) / quint64(m_offsetWidth);
    }

    // The deepest chain of containers from the top object is the nesting; each object is
    // walked again only when reached deeper than before, so shared objects cost at most
    // `limit` visits. Then the values the tree unfolds into, since libplist copies an object
    // for every reference to it: a few hundred bytes of arrays that each name the next one
    // twice unfold into billions.
    Nesting check(int limit, quint64 maximumValues)
    {
        if (!m_valid)
            return Nesting::Broken;
        // The greatest depth each object was walked at, 0 while it was not met. An object met at
        // depth 2 and then at 4 is walked twice; meeting it at 3 after that costs nothing.
        std::vector<int> reached(m_count, 0);
        // The work waits in a list of its own rather than in recursion, so deep input cannot
        // exhaust the call stack here.
        std::vector<std::pair<quint64, int>> pending{{m_top, 1}};
        quint64 references = 0;
        while (!pending.empty()) {
            const auto [object, depth] = pending.back();
            pending.pop_back();
            if (reached[object] >= depth)
                continue;
            const bool first = reached[object] == 0;
            reached[object] = depth;
            quint64 at = 0, children = 0;
            bool container = false;
            if (!childrenOf(object, &at, &children, &container))
                return Nesting::Broken;
            // A container that holds itself comes back one level deeper each time, so a loop ends
            // here as TooDeep. Scalars may sit one level below the deepest container allowed.
            if (container && depth > limit)
                return Nesting::TooDeep;
            const bool dictionary = (m_bytes[offsetOf(object)] >> 4) == 0xD;
            for (quint64 i = 0; i < children; ++i) {
                const quint64 child = childAt(at, i);
                // Tested before it is queued, since the number later indexes `reached` and the
                // offset table.
                if (child >= m_count)
                    return Nesting::Broken;
                // The first half of a dictionary's references are its keys.
                if (first && dictionary && i < children / 2 && !isCleanKey(child))
                    return Nesting::Broken;
                pending.emplace_back(child, depth + 1);
            }
            // Counted on the first visit only, so this is the number of references stored, not of
            // those walked.
            if (first)
                references += children;
        }
        // A tree without sharing has one value more than it has references, so a large plain list
        // passes: 1,500,000 references raise the cap to 3,000,002. Only now are loops and bad
        // references ruled out, which unfoldedValues() relies on.
        return unfoldedValues(std::max(maximumValues, 2 * references + 2)) ? Nesting::Within : Nesting::TooLarge;
    }

private:
    // Reads a big-endian number: the bytes 01 02 at width 2 give 1 * 256 + 2 = 258. On false
    // `value` is left as it was. The room is checked by subtraction, so a huge `at` cannot wrap
    // around.
    bool number(quint64 at, int width, quint64 *value) const
    {
        if (width < 1 || width > 8 || at > m_size || m_size - at < quint64(width))
            return false;
        quint64 result = 0;
        for (int i = 0; i < width; ++i)
            result = result << 8 | m_bytes[at + quint64(i)];
        *value = result;
        return true;
    }

    // Where an object's references start and how many it has (0 for a scalar).
    bool childrenOf(quint64 object, quint64 *at, quint64 *children, bool *container = nullptr) const
    {
        *children = 0;
        if (!number(m_table + object * quint64(m_offsetWidth), m_offsetWidth, at) || *at >= m_trailer)
            return false;
        // The upper four bits of the first byte are the type (0xA array, 0xC set, 0xD dictionary),
        // the lower four the number of entries.
        const int type = m_bytes[*at] >> 4;
        const bool isContainer = type == 0xA || type == 0xC || type == 0xD;
        if (container)
            *container = isContainer;
        if (!isContainer)
            return true;
        quint64 entries = m_bytes[*at] & 0xF;
        ++*at;
        // 0xF means the count follows as an integer of its own, whose lower bits give its width as
        // a power of two. The bytes DF 10 14 are a dictionary with a one-byte count of 20, so 40
        // references start three bytes after the object does.
        if (entries == 0xF) {
            if (*at >= m_trailer || (m_bytes[*at] >> 4) != 0x1)
                return false;
            const int width = 1 << (m_bytes[*at] & 0xF);
            if (!number(*at + 1, width, &entries))
                return false;
            *at += 1 + quint64(width);
        }
        const quint64 references = type == 0xD ? 2 * entries : entries;
        // Doubling a huge count can wrap, and the first test refuses such counts. The count itself
        // may end inside the trailer, so std::min keeps the subtraction from going below zero.
        if (entries > m_trailer || references > (m_trailer - std::min(*at, m_trailer)) / quint64(m_referenceWidth))
            return false;
        *children = references;
        return true;
    }

    // For objects below m_count the constructor has made sure that the table entry lies in the
    // file. The offset returned is not checked here; callers compare it with m_trailer or have had
    // childrenOf() do so.
    quint64 offsetOf(quint64 object) const
    {
        quint64 at = 0;
        number(m_table + object * quint64(m_offsetWidth), m_offsetWidth, &at);
        return at;
    }

    // libplist asserts, and so ends the program, on a key whose text holds a NUL character (its
    // length and its C string then differ), so such a key marks the list as damaged. Keys of any
    // other kind libplist refuses by itself.
    bool isCleanKey(quint64 object) const
    {
        const quint64 at = offsetOf(object);
        if (at >= m_trailer)
            return false;
        const int type = m_bytes[at] >> 4;
        if (type != 0x5 && type != 0x6)
            return true;
        quint64 length = m_bytes[at] & 0xF;
        quint64 start = at + 1;
        if (length == 0xF) {
            if (start >= m_trailer || (m_bytes[start] >> 4) != 0x1)
                return false;
            const int width = 1 << (m_bytes[start] & 0xF);
            if (!number(start + 1, width, &length))
                return false;
            start += 1 + quint64(width);
        }
        // The length counts characters, and type 0x6 stores each in two bytes, so the room left is
        // divided by the unit.
        const quint64 unit = type == 0x6 ? 2 : 1;
        if (start > m_trailer || length > (m_trailer - start) / unit)
            return false;
        for (quint64 i = 0; i < length; ++i) {
            const uchar *character = m_bytes + start + i * unit;
            // A two-byte character is NUL only when both bytes are zero: 00 41 is an ordinary "A".
            if (character[0] == 0 && (unit == 1 || character[1] == 0))
                return false;
        }
        return true;
    }

    // The result of number() can be ignored because childrenOf() has already checked that every
    // reference below its count lies before the trailer.
    quint64 childAt(quint64 at, quint64 index) const
    {
        quint64 child = 0;
        number(at + index * quint64(m_referenceWidth), m_referenceWidth, &child);
        return child;
    }

    // Counts the values of the unfolded tree bottom up, each object once; false past `maximum`.
    // The nesting is known to be bounded and free of loops here.
    bool unfoldedValues(quint64 maximum) const
    {
        std::vector<quint64> values(m_count, 0); // 0: not counted yet
        struct Frame {
            quint64 object, at, children, next, sum;
        };
        std::vector<Frame> stack;
        auto push = [&](quint64 object) {
            // The sum starts at 1 for the object itself, so a finished count is at least 1 and 0
            // can stand for "not counted yet".
            Frame frame{object, 0, 0, 0, 1};
            childrenOf(object, &frame.at, &frame.children);
            stack.push_back(frame);
        };
        push(m_top);
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next < frame.children) {
                const quint64 child = childAt(frame.at, frame.next);
                if (values[child] == 0) {
                    // push() may move the stack's storage and leave `frame` dangling, so the loop
                    // starts over at once. `next` has not advanced, and the same child is found
                    // counted on return.
                    push(child);
                    continue;
                }
                // An array naming one scalar twice counts 1 + 1 + 1 = 3, and an array naming that
                // one twice 1 + 3 + 3 = 7. Testing after each addition keeps every stored count
                // within `maximum`, so the sum cannot overflow.
                frame.sum += values[child];
                ++frame.next;
                if (frame.sum > maximum)
                    return false;
                continue;
            }
            values[frame.object] = frame.sum;
            stack.pop_back();
        }
        return true;
    }

    // Borrowed from the QByteArray given to the constructor, which has to outlive this object.
    const uchar *m_bytes;
    quint64 m_size;
    quint64 m_trailer = 0, m_count = 0, m_top = 0, m_table = 0;
    int m_offsetWidth = 0, m_referenceWidth = 0;
    bool m_valid = false;
};

// Dates in libplist 2.2 count seconds from 1 January 2001, UTC.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;

// Copies the tree and leaves `node` with its owner. It recurses once per level, so the nesting
// check in parse() has to come first. Node types without a case become an invalid QVariant.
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
            // libplist marks the end of the dictionary with a null value. Each key is a copy that
            // the caller frees, as is the iterator after the loop.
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
        // -1 arrives as 2^64 - 1, and the cast turns it back into -1.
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

// Serves both the ordered list and the sorted map, writing keys in the order the range yields
// them. One element without a property-list form gives up the whole dictionary, and the null
// travels up to toXml().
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
        // The dictionary owns the item from here on, so freeing the dictionary on a later failure
        // frees the items as well.
        plist_dict_set_item(dict, key.toUtf8().constData(), item);
    }
    return dict;
}

// Null when the value has no property-list form.
plist_t fromVariant(const QVariant &value)
{
    // This type gets its id at run time and so cannot be a case label below.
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
        // A negative number keeps its bits in the unsigned form, and toVariant() casts it back: -5
        // is stored as 2^64 - 5.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000;
        // Rounds down, so that the microseconds are not negative for dates before 2001: -1500 ms
        // gives -2 seconds and 500000 microseconds. The seconds have to fit 32 bits, about 68
        // years either side of 2001.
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

namespace {

// The tree in the bytes, or invalid with the reason it was refused.
QVariant parse(const QByteArray &data, QString *why)
{
    if (data.isEmpty()) {
        *why = QStringLiteral("it is empty");
        return QVariant();
    }
    // libplist takes the length as 32 bits, and the cast below would cut a larger one short.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        *why = QStringLiteral("it is too large");
        return QVariant();
    }
    const Nesting nesting = data.startsWith("bplist")
                                ? BinaryShape(data).check(PropertyList::kMaximumNesting, PropertyList::kMaximumValues)
                                : xmlNesting(data, PropertyList::kMaximumNesting);
    switch (nesting) {
    case Nesting::Within:
        break;
    case Nesting::TooDeep:
        *why = QStringLiteral("it is nested deeper than %1 levels").arg(PropertyList::kMaximumNesting);
        return QVariant();
    case Nesting::TooLarge:
        *why = QStringLiteral("it unfolds into more than %1 values").arg(PropertyList::kMaximumValues);
        return QVariant();
    case Nesting::Broken:
        *why = QStringLiteral("it is damaged");
        return QVariant();
    }
    // Stays null when libplist cannot parse the bytes, which is how failure is told below.
    plist_t root = nullptr;
    {
        CNumericScope numeric;
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root) {
        *why = QStringLiteral("it is no property list");
        return QVariant();
    }
    // Frees the libplist tree on return, after toVariant() has copied everything out of it.
    PlistPtr owner(root);
    return toVariant(root);
}

// A damaged file is named in the log once, not at every listing that meets it again.
bool firstReport(const QString &path, const QString &why, const QByteArray &bytes)
{
    static QMutex mutex;
    static QSet<QString> reported;
    // The hash of the contents is part of the key, so a file that changed and is still damaged is
    // reported again. For a file that could not be read, the path and the reason alone decide.
    const QString key = path + QLatin1Char('\n') + why + QLatin1Char('\n') + QString::number(qHash(bytes));
    QMutexLocker lock(&mutex);
    if (reported.contains(key))
        return false;
    reported.insert(key);
    return true;
}

}

QVariant PropertyList::fromData(const QByteArray &data)
{
    QString why;
    const QVariant value = parse(data, &why);
    // Empty data gives an invalid value too, but without a line in the log.
    if (!value.isValid() && !data.isEmpty())
        SystemLog::write(QStringLiteral("A property list was refused: %1.").arg(why));
    return value;
}

QVariant PropertyList::readFile(const QString &path, qint64 maximumBytes, QString *error)
{
    bool missing = false;
    QString why;
    const std::optional<QByteArray> bytes = RegularFile::read(path, maximumBytes, &why, &missing);
    QVariant value;
    if (bytes)
        value = parse(*bytes, &why);
    if (value.isValid())
        return value;
    if (error)
        *error = why;
    // A missing file still fills `error`. It is tested first, so it does not enter the set of
    // reports either.
    if (!missing && firstReport(path, why, bytes.value_or(QByteArray())))
        SystemLog::write(QStringLiteral("The property list “%1” was not read: %2.").arg(path, why));
    return QVariant();
}

QByteArray PropertyList::toXml(const QVariant &value)
{
    PlistPtr root(fromVariant(value));
    if (!root)
        return QByteArray();
    char *xml = nullptr;
    uint32_t length = 0;
    {
        // Held for printing as for parsing, so reals are written under the numeric rules they are
        // read with.
        CNumericScope numeric;
        plist_to_xml(root.get(), &xml, &length);
    }
    if (!xml)
        return QByteArray();
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

bool PropertyList::writeFile(const QString &path, const QVariant &value, QString *error, int *code,
                              qint64 maximumBytes)
{
    // The XML is complete in memory before the file is touched, so a refusal for its form or size
    // leaves the old file alone.
    const QByteArray xml = toXml(value);
    auto refused = [&](const QString &reason, int cause) {
        if (error)
            *error = reason;
        if (code)
            *code = cause;
        return false;
    };
    if (xml.isEmpty())
        return refused(QStringLiteral("value has no property-list form"), EINVAL);
    // A negative cap means no limit. Exactly `maximumBytes` is allowed, as RegularFile::read()
    // also refuses only what is larger.
    if (maximumBytes >= 0 && xml.size() > maximumBytes)
        return refused(QStringLiteral("it would take %1 bytes, more than the %2 it may be read back from")
                           .arg(xml.size())
                           .arg(maximumBytes),
                       EFBIG);
    return RegularFile::replace(path, xml, error, code);
}

double PropertyList::toNumber(const QVariant &value)
{
    // Goes by the stored type and not by what could be converted, so the string "12" gives 0.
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
