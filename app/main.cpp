#include "app/SceneDemoWindow.h"
#include "platform/AppPaths.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/scenes/TDRecordScene.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationVersion(QStringLiteral(TANDREL_VERSION));

    // Until the application's own windows exist, play the first page of the first story in the
    // library (installed, else built in); a bare demo script when there is none.
    TDStoryManager &library = TDStoryManager::defaultStoryManager();
    TDStory *story = library.storyAtIndex(0);
    std::unique_ptr<SceneDemoWindow> windowHolder;
    if (story && !story->scenes().empty())
        windowHolder = std::make_unique<SceneDemoWindow>(story->scenes().front().get(), 12.0);
    else
        windowHolder = std::make_unique<SceneDemoWindow>(
            AppPaths::pathForResource(QStringLiteral("demo"), QStringLiteral("xml"), QStringLiteral("Demo")), 8.0);
    SceneDemoWindow &window = *windowHolder;
    window.setWindowTitle(QStringLiteral("Tandrel %1").arg(QApplication::applicationVersion()));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
