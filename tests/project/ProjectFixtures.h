#pragma once

#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <vector>

// A story made in memory: its folder and resource folder on disk (empty until a test puts files
// there), the named characters, and one page per entry of `leads` whose characters are the
// named ones (an empty entry gives a page without characters).
inline std::unique_ptr<TDStory> makeStory(const QString &folder, const QStringList &characters,
                                          const std::vector<QStringList> &leads)
{
    auto story = std::make_unique<TDStory>();
    story->setName(QStringLiteral("Fixture Story"));
    story->setPath(folder);
    story->setPathName(QStringLiteral("fixture"));
    QDir().mkpath(folder + QStringLiteral("/fixture"));
    for (const QString &name : characters) {
        auto character = std::make_unique<TDCharacter>();
        character->setName(name);
        character->setStory(story.get());
        story->appendCharacter(std::move(character));
    }
    for (const QStringList &names : leads) {
        auto page = std::make_unique<TDRecordScene>();
        page->setStory(story.get());
        std::vector<SceneCharacter *> cast;
        for (const QString &name : names)
            if (TDCharacter *character = story->getCharacterWithName(name))
                cast.push_back(character);
        page->setCharacters(cast);
        story->appendScene(std::move(page));
    }
    return story;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
