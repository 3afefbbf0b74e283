#include "FuzzFolder.h"

#include "project/TDProject.h"
#include "story/faces/TDSceneFaceProfile.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

// A project folder is the user's disk, which anything may have written: the project's
// settings, its castings and a page's face profile are read from any bytes without crashing,
// and the project stays usable (its settings defaults where the file is damaged).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The fixed scenes of a project draw text: fonts need the application object.
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_project_files";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static TDStory story;
    static TDProject *project = [] {
        for (const char *name : {"Wolf", "Red", "Granny"}) {
            auto character = std::make_unique<TDCharacter>();
            character->setName(QString::fromLatin1(name));
            story.appendCharacter(std::move(character));
        }
        auto *made = new TDProject(fuzzFolder() + QStringLiteral("/Project/"));
        made->setStory(&story);
        return made;
    }();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &file : {project->projectProfilePath(), project->castingProfilePath()}) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }
    project->load();
    qsizetype total = project->savedStoryName().size() + project->dedication().size()
                      + project->selectedTextLayout().size() + project->creditStyle().size();
    project->loadCastings();
    for (const auto &character : story.characters())
        total += character->actor().size() + character->photoPath().size();

    TDSceneFaceProfile profile;
    profile.setFilePath(writeInput(QStringLiteral("Project/recordings/0.plist"), data, size));
    profile.load();
    for (double t : {-1.0, 0.0, 0.5, 0.2, 1e9})
        total += profile.faceAtStamp(t).has_value();
    for (double t : {-1.0, 0.0, 0.75, 1e9})
        total += profile.animationAtStamp(t).has_value();
    if (!profile.faceAtStamp1(0.3).has_value() && profile.faceCount() > 0)
        __builtin_trap();
    return total < 0;
}
