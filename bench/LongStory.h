#pragma once

// A long project's material for the publishing benchmarks: page movies with their face tracks,
// and the bundled story with its pages repeated. Header-only: benchmarks are one file each.

#include "PageMovie.h"
#include "platform/AppPaths.h"
#include "story/faces/TDSceneFaceProfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace LongStory {

// A page movie with its face track following the ball.
inline bool writePage(const QString &path, const QString &profilePath, int page, double seconds)
{
    QList<TDFace> faces;
    if (!PageMovie::write(path, page, seconds, &faces))
        return false;
    TDSceneFaceProfile profile;
    profile.setFilePath(profilePath);
    profile.setFaces(faces);
    return profile.save();
}

// The bundled story with its pages repeated up to `pages`, installed as "The Long Acorn".
inline bool install(const QString &resources, int pages)
{
    QFile original(resources + "/Stories/moonlit-acorn.xml");
    if (!original.open(QIODevice::ReadOnly))
        return false;
    const QString xml = QString::fromUtf8(original.readAll());
    QStringList scenes;
    static const QRegularExpression scene(QStringLiteral("<scene .*?</scene>"), QRegularExpression::DotMatchesEverythingOption);
    for (auto match = scene.globalMatch(xml); match.hasNext();)
        scenes << match.next().captured();
    if (scenes.isEmpty())
        return false;
    QString body;
    for (int i = 0; i < pages; ++i) {
        QString page = scenes[i % scenes.size()];
        page.replace(QRegularExpression(QStringLiteral("name=\"Page \\d+\"")), QStringLiteral("name=\"Page %1\"").arg(i + 1));
        body += page + "\n";
        if (i == 1)
            body += "<cutscene name=\"Down the Hill\" file=\"downhill.mp4\"/>\n";
    }
    QString story = xml;
    story.replace(QRegularExpression(QStringLiteral("<scene .*</scene>\\s*"), QRegularExpression::DotMatchesEverythingOption),
                  body);
    story.replace("<name>The Moonlit Acorn</name>", "<name>The Long Acorn</name>");
    const QString folder = AppPaths::storiesFolder();
    QDir().mkpath(folder);
    QFile out(folder + "/long-acorn.xml");
    return out.open(QIODevice::WriteOnly) && out.write(story.toUtf8()) > 0
           && QFile::link(resources + "/Stories/moonlit-acorn", folder + "/long-acorn")
           && QFile::copy(resources + "/Stories/moonlit-acorn.png", folder + "/long-acorn.png");
}

}
