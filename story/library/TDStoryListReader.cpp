/*
 * Turns the catalogue's XML into preview items in a list the caller owns, then asks the shell to
 * show it. Parsing is event driven: a story element opens an item, a known field element starts
 * gathering text, and the next tag of either sort stores that text in the item. The closing
 * stories element shows the list; if it is never reached, the list is emptied and shown empty.
 * Static helpers convert field text to numbers, addresses and dates, and give 0 or a null value
 * for text they cannot read.
 */
#include "story/library/TDStoryListReader.h"

#include "platform/SystemLog.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDStoryPreview.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <limits>

namespace {
// Text is gathered only for these elements, so a new field needs both an entry here and a branch
// in setField; with only one of them its text is dropped.
const QStringList &fieldElements()
{
    static const QStringList names{
        QStringLiteral("isbn"), QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("image"),
        QStringLiteral("publisher"), QStringLiteral("language"), QStringLiteral("author"),
        QStringLiteral("scenes"), QStringLiteral("words"), QStringLiteral("level"), QStringLiteral("xml"),
        QStringLiteral("download"), QStringLiteral("downloadMac"), QStringLiteral("activityFile"),
        QStringLiteral("category"), QStringLiteral("pubdate"), QStringLiteral("characters"),
        QStringLiteral("visible")};
    return names;
}

// Both download elements write the same property, so the later non-empty one in a story wins. An
// item is visible only for the exact text "1"; "true" or " 1" hides it.
void setField(TDStoryPreview &item, const QString &tag, const QString &text)
{
    if (tag == QLatin1String("isbn"))
        item.setIsbn(text);
    else if (tag == QLatin1String("id"))
        item.setStoryID(TDStoryListReader::leadingInteger(text));
    else if (tag == QLatin1String("name"))
        item.setName(text);
    else if (tag == QLatin1String("image"))
        item.setImagePath(TDStoryListReader::addressFromText(text));
    else if (tag == QLatin1String("publisher"))
        item.setPublisherID(TDStoryListReader::leadingInteger(text));
    else if (tag == QLatin1String("language"))
        item.setLanguage(text);
    else if (tag == QLatin1String("author"))
        item.setAuthor(text);
    else if (tag == QLatin1String("scenes"))
        item.setSceneCount(TDStoryListReader::leadingInteger(text));
    else if (tag == QLatin1String("words"))
        item.setWordCount(TDStoryListReader::leadingInteger(text));
    else if (tag == QLatin1String("level"))
        item.setLevel(text);
    else if (tag == QLatin1String("xml"))
        item.setXmlPath(TDStoryListReader::addressFromText(text));
    else if (tag == QLatin1String("download") || tag == QLatin1String("downloadMac"))
        item.setDownloadPath(TDStoryListReader::addressFromText(text));
    else if (tag == QLatin1String("activityFile"))
        item.setActivityFile(TDStoryListReader::addressFromText(text));
    else if (tag == QLatin1String("category"))
        item.setCategory(text);
    else if (tag == QLatin1String("pubdate"))
        item.setPublishDate(TDStoryListReader::dateFromText(text));
    else if (tag == QLatin1String("characters"))
        item.setCharacters(TDStoryListReader::leadingInteger(text));
    else if (tag == QLatin1String("visible"))
        item.setIsVisible(text == QLatin1String("1"));
}

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= '\t' && c.unicode() <= '\r');
}
}

TDStoryListReader::TDStoryListReader(Previews &catalogue, TDApplicationShell *shell)
    : allStoryPreview(catalogue), m_shell(shell)
{
}

void TDStoryListReader::parseStoryData(const std::optional<QByteArray> &data)
{
    allStoryPreview.clear();
    currentExaminedItem = nullptr;
    currentXMLTag.clear();
    m_text.clear();
    m_shown = false;
    m_limitLogged = false;
    // Having no data at all still shows the window, with an empty list.
    if (!data) {
        showStories();
        return;
    }
    XmlEventReader reader;
    reader.startElement = [this](const QString &name, const XmlAttributes &attributes) {
        parserDidStartElement(name, attributes);
    };
    reader.characters = [this](const QString &text) { parserFoundCharacters(text); };
    reader.endElement = [this](const QString &name) { parserDidEndElement(name); };
    reader.parse(*data);
    // Broken XML can stop inside a story, so the pointer is dropped before the clear below
    // destroys the item it refers to.
    currentExaminedItem = nullptr;
    currentXMLTag.clear();
    // The end of the list was never reached, so the items read so far are discarded rather than
    // shown as a complete catalogue. A list already shown is kept, even if reading stops after it.
    if (!m_shown) {
        allStoryPreview.clear();
        showStories();
    }
}

void TDStoryListReader::finishParsing()
{
    SystemLog::format("Parsed %d objects.", int(allStoryPreview.size()));
    showStories();
}

void TDStoryListReader::showStories()
{
    // A list with a second `stories` element must not show the window twice.
    if (m_shown)
        return;
    // Set even without a shell; otherwise parseStoryData would take a finished list for a broken
    // one and clear it.
    m_shown = true;
    if (m_shell)
        m_shell->displayStories();
}

void TDStoryListReader::parserDidStartElement(const QString &name, const XmlAttributes &)
{
    // Any opening tag ends the field before it. If a name holds "Red" and then a nested unknown
    // element holding "Hat", "Red" is stored and "Hat" is dropped.
    endPendingField();
    if (name == QLatin1String("story")) {
        // Every listed item fetches its picture, so the catalogue is bounded; the rest of a
        // longer list is left out.
        currentExaminedItem = nullptr;
        // Past the limit the current item stays null, so endPendingField drops the extra story's
        // fields instead of writing them into the last kept item.
        if (allStoryPreview.size() >= size_t(kMaximumStories)) {
            if (!m_limitLogged)
                SystemLog::format("The story list has more than %d stories; the rest are left out.", kMaximumStories);
            m_limitLogged = true;
            return;
        }
        allStoryPreview.push_back(std::make_unique<TDStoryPreview>(m_shell));
        // The list holds its items through unique pointers, so this address stays valid while the
        // list grows.
        currentExaminedItem = allStoryPreview.back().get();
    } else if (fieldElements().contains(name)) {
        currentXMLTag = name;
        m_text.clear();
    }
}

void TDStoryListReader::parserFoundCharacters(const QString &text)
{
    // Appending joins text that arrives in several pieces; text outside a known field is ignored.
    if (!currentXMLTag.isEmpty())
        m_text += text;
}

void TDStoryListReader::parserDidEndElement(const QString &name)
{
    // A field's own closing tag stores it here, whatever its name; only the two container elements
    // need a check by name.
    endPendingField();
    if (name == QLatin1String("story"))
        currentExaminedItem = nullptr;
    else if (name == QLatin1String("stories") && !m_shown)
        finishParsing();
}

void TDStoryListReader::endPendingField()
{
    if (currentXMLTag.isEmpty())
        return;
    // An empty element leaves the item's value untouched: an empty downloadMac after a filled
    // download keeps the first address.
    if (currentExaminedItem && !m_text.isEmpty())
        setField(*currentExaminedItem, currentXMLTag, m_text);
    currentXMLTag.clear();
    m_text.clear();
}

// Skips leading white space, takes one optional sign and stops at the first character that is no
// digit: "12 pages" gives 12, "-7" gives -7, "abc" gives 0.
int TDStoryListReader::leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    // The negative limit is one larger than the positive, which fits only in the wider type.
    // Clamping after each digit keeps the next multiplication from overflowing: "99999999999"
    // gives 2147483647.
    const long long limit = negative ? -(long long)std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value > limit)
            value = limit;
    }
    return negative ? int(-value) : int(value);
}

QUrl TDStoryListReader::addressFromText(const QString &text)
{
    QString escaped = text;
    // Strict parsing refuses raw spaces, so they are escaped first. Other malformed text, and a
    // relative address such as "pics/a.png", gives an empty QUrl.
    escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
    const QUrl url(escaped, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

QDateTime TDStoryListReader::dateFromText(const QString &text)
{
    // "yy-MM-dd hh:mm:ss" in Unicode date patterns: a two-digit year, and hh the 1-12 hour
    // (no AM/PM marker follows, so 12 is the first hour of the day). Local time.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{2})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const int yy = m.captured(1).toInt();
    const int hour12 = m.captured(4).toInt();
    if (hour12 < 1 || hour12 > 12)
        return QDateTime();
    // Two-digit years fall within the 80 years before and the 20 after the current year.
    const int thisYear = QDate::currentDate().year();
    // Starts in the current century and shifts by at most one, leaving thisYear - 79 to thisYear +
    // 20. With 2025 as the current year, "45" stays 2045 and "46" becomes 1946; in 2085, "03"
    // becomes 2103.
    int year = (thisYear / 100) * 100 + yy;
    if (year > thisYear + 20)
        year -= 100;
    else if (year <= thisYear - 80)
        year += 100;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    // The remainder turns 12 into 0, so "12:30:00" is half past midnight, while hours 1 to 11 stay
    // as they are.
    const QTime time(hour12 % 12, m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digit counts, so a 30 February or a minute of 60 is caught here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}
