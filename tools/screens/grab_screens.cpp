// Walks the application through its main states with stand-in camera and microphone and saves
// a picture of each window: the splash, the projects window, the stories window (under the
// overlay, My Stories, More Stories), the new-project panel, the castings window and its
// capture panel. Run under a display of the size to check, for example:
//   xvfb-run -s "-screen 0 1280x800x24" grab_screens <output folder>
#include "app/TDCastingsController.h"
#include "app/TDProjectsController.h"
#include "app/TDPublishController.h"
#include "app/SavePanel.h"
#include "app/TDSplashWindow.h"
#include "app/TDStoriesController.h"
#include "app/TandrelAppDelegate.h"
#include "platform/AppPaths.h"
#include "project/TDProjectsManager.h"
#include "story/library/TDStoryManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

// A real modal alert would wait for a click that never comes here, so each one is printed and
// answered with the default, which lets the walk continue.
class LoggedAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override
    {
        std::printf("alert: %s / %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
        return Answer::Default;
    }
};

// main never calls exec(), so timers, repaints and queued signals get their turn through the event
// processing done here. The wait lasts at least ms milliseconds and can overrun when a handler is
// slow.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from using a whole processor core while it waits.
        QThread::msleep(5);
    }
}

// QWidget::grab renders the widget itself rather than copying the screen, so overlapping windows
// don't show in the picture. The window must not be null, and the .png suffix selects the image
// format.
bool grab(QWidget *window, const QDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    // The printed size is in device-independent pixels, so on a scaled display the saved image can
    // be larger.
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "could not write", qPrintable(path), window->width(), window->height());
    return ok;
}

// Answers every request at once with the preset path, so no dialog opens. Set path before the walk
// reaches publishing.
class FixedSavePanel : public SavePanel
{
public:
    QString path;
    QString run(const Request &) override { return path; }
};

// Builds a device on FFmpeg's lavfi input, which generates its signal from the filter graph text,
// so no hardware is needed.
CaptureDevice lavfi(const char *id, const char *title, const char *graph)
{
    return {QString::fromLatin1(id), QString::fromLatin1(title), {QStringLiteral("lavfi"), QString::fromLatin1(graph), {}}};
}

// The text begins right after the opening parenthesis because an XML declaration must be the very
// first thing in the document. The story links point at the local machine, so they lead to no
// outside server.
const char kStoryList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<stories>
  <story><id>1</id><name>The Paper Boat</name><author>Ada Lind</author><level>Grade 1</level><characters>2</characters>
    <xml>http://127.0.0.1:9/paper-boat.xml</xml><visible>1</visible></story>
  <story><id>2</id><name>Seven Snowy Owls</name><author>Ben Ode</author><level>Grade 2</level><characters>7</characters>
    <xml>http://127.0.0.1:9/owls.xml</xml><visible>1</visible></story>
  <story><id>3</id><name>The Lantern Fox</name><author>Ada Lind</author><level>Grade 3</level><characters>3</characters>
    <xml>http://127.0.0.1:9/fox.xml</xml><visible>1</visible></story>
</stories>
)";

}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TandrelScreens"));
    // The splash closes before the other windows are shown, and Qt would otherwise take that as
    // the last window closing and ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(11);
    QApplication::setFont(font);
    // Checked after QApplication is built because its constructor removes the Qt options it
    // recognises from argc and argv, leaving only the program name and the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: grab_screens <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    // Settings, support files, projects and the movie path all lie under this folder, which is
    // deleted on destruction. Being declared before the objects that use it, it outlives them.
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("settings")));
    AppPaths::setApplicationSupport(home.filePath(QStringLiteral("support")));
    std::printf("screen %dx%d\n", app.primaryScreen()->geometry().width(), app.primaryScreen()->geometry().height());

    TDSplashWindow splash(QStringLiteral(TANDREL_VERSION));
    splash.show();
    pause(1300);
    grab(&splash, out, "01-splash");
    splash.close();

    // The services hold plain pointers to locals such as this one, so these are declared before
    // the delegate and destroyed after it.
    LoggedAlerts alerts;
    TDProjectsManager projects(home.filePath(QStringLiteral("Tandrel Projects")));
    TDStoryManager &library = TDStoryManager::defaultStoryManager();
    TandrelAppDelegate::Services services;
    services.alerts = &alerts;
    // The realtime and arealtime filters pace the 30 frames a second and the 44100 Hz tone to the
    // clock; without them FFmpeg would produce both as fast as it could.
    services.devices = TDRecorder::Devices::fixed(
        {lavfi("camera-1", "Stand-in Camera", "testsrc2=size=320x240:rate=30,realtime")},
        {lavfi("microphone-1", "Stand-in Microphone", "sine=frequency=440:sample_rate=44100,arealtime")});
    services.projectsManager = &projects;
    services.storyManager = &library;
    // Does nothing, so a quit request made through the services cannot end the walk early.
    services.quit = [] {};
    FixedSavePanel savePanel;
    savePanel.path = home.filePath(QStringLiteral("Our first movie.mov"));
    services.savePanel = &savePanel;
    TandrelAppDelegate delegate(services);
    delegate.applicationDidFinishLaunching();
    // Supplies the list from memory, so the pictures show the same three stories on each run.
    library.parseStoryData(QByteArray(kStoryList));
    pause(2500);
    grab(delegate.projectsController()->window(), out, "02-projects");
    grab(delegate.stories()->window(), out, "03-stories-overlay");

    delegate.projectsController()->createNewProject();
    pause(600);
    grab(delegate.stories()->window(), out, "04-stories-my");
    delegate.stories()->tabClicked(false);
    pause(400);
    grab(delegate.stories()->window(), out, "05-stories-more");
    // Returns to the tab shown in picture 04 before moving on with next().
    delegate.stories()->tabClicked(true);
    delegate.stories()->next();
    // The name goes in before the panel is pictured and before create() is called.
    delegate.projectsController()->projectNameTextField()->setText(QStringLiteral("Our first movie"));
    pause(500);
    grab(delegate.projectsController()->newProjectPanel(), out, "06-new-project-panel");
    delegate.projectsController()->create();
    pause(800);
    grab(delegate.castingsController()->window(), out, "07-castings");
    delegate.castingsController()->showCapturePanelForItemAtIndex(0);
    pause(1000);
    delegate.castingsController()->inputPanelCapture();
    pause(500);
    grab(delegate.castingsController()->inputPanel(), out, "08-capture-panel");
    delegate.castingsController()->inputPanelDone();
    pause(300);
    grab(delegate.castingsController()->window(), out, "09-castings-cast");
    delegate.castingsController()->next();
    pause(1500);
    grab(delegate.recordController(), out, "10-record");
    delegate.recordController()->next();
    pause(2500);
    grab(delegate.publishController()->window(), out, "11-publish");
    delegate.publishController()->publish();
    pause(1500);
    grab(delegate.publishController()->progressWindow(), out, "12-publish-progress");
    // The progress picture is taken partway through, so publishing is cancelled and given a moment
    // to wind down before the locals are destroyed.
    delegate.publishController()->cancel();
    pause(500);
    return 0;
}
