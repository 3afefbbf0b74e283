/*
 * Runs a callback-driven XML parser over small documents held in memory. readEvents turns each
 * callback into a string and returns the list, which the first three tests inspect. The abort test
 * installs its own callback, since it must reach the reader from inside it.
 */
#include "platform/XmlEventReader.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
// Records the events as one line each, so a whole reading compares in one assertion.
QStringList readEvents(const QByteArray &xml, bool *ok = nullptr)
{
    QStringList events;
    XmlEventReader reader;
    reader.startElement = [&](const QString &name, const XmlAttributes &attrs) {
        QStringList pairs;
        for (auto it = attrs.begin(); it != attrs.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value();
        // The space stays when there are no attributes, so name gives "<name >". Passing both
        // values to one arg call keeps a %1 or %2 inside them from being replaced.
        events << QStringLiteral("<%1 %2>").arg(name, pairs.join(QLatin1Char(',')));
    };
    reader.characters = [&](const QString &text) { events << QStringLiteral("'%1'").arg(text); };
    reader.endElement = [&](const QString &name) { events << QStringLiteral("</%1>").arg(name); };
    const bool result = reader.parse(xml);
    if (ok)
        *ok = result;
    return events;
}
}

TEST(XmlEventReader, ReportsElementsAttributesAndTextInOrder)
{
    bool ok = false;
    const QStringList events = readEvents(R"(<story version="2"><name>Bears &amp; Bees</name><x:page a="1" b='two'/></story>)", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(events, (QStringList{"<story version=2>", "<name >", "'Bears & Bees'", "</name>",
                                   "<x:page a=1,b=two>", "</x:page>", "</story>"}));
}

TEST(XmlEventReader, StopsAtFirstErrorKeepingEarlierEvents)
{
    bool ok = true;
    const QStringList events = readEvents("<a><b>text</b><c></a>", &ok);
    EXPECT_FALSE(ok);
    ASSERT_GE(events.size(), 4);
    // Only the events before the mismatch are fixed; whether <c> is reported before </a> fails is
    // left open.
    EXPECT_EQ(events.mid(0, 4), (QStringList{"<a >", "<b >", "'text'", "</b>"}));
}

TEST(XmlEventReader, NeverLoadsExternalEntities)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE a [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
                           "<a>&secret;</a>";
    const QStringList events = readEvents(xml);
    // A Unix passwd file normally has a line starting with "root:", so finding it would mean the
    // entity was loaded.
    EXPECT_FALSE(events.join(QString()).contains(QStringLiteral("root:")));
}

TEST(XmlEventReader, CallbackCanAbort)
{
    XmlEventReader reader;
    int starts = 0;
    reader.startElement = [&](const QString &, const XmlAttributes &) {
        if (++starts == 2)
            reader.abort();
    };
    // The abort comes at <b/>, the second start, so <c/> and <d/> must not be counted.
    EXPECT_FALSE(reader.parse("<a><b/><c/><d/></a>"));
    EXPECT_EQ(starts, 2);
}
