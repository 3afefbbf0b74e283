/*
 * Builds a frame window on first request and runs its life for the controllers derived from it.
 * window() calls the subclass's buildWindow, which is to call makeWindow to set m_window and the
 * header pointers, then sizes the window and calls windowDidLoad. Showing and closing both end in
 * a hook, windowDidBecomeKey or windowWillClose, where subclasses do their own work.
 */
#include "app/TDFrameWindowController.h"

#include "app/TDFrameWindow.h"
#include "app/TDWindowEvents.h"
#include "app/TDWindowHeader.h"
#include "app/core/TandrelAppState.h"
#include "project/TDProject.h"
#include "story/library/TDStory.h"

#include <QLabel>
#include <QVBoxLayout>

TDFrameWindowController::TDFrameWindowController(QObject *parent)
    : QObject(parent)
{
}

QWidget *TDFrameWindowController::window()
{
    // m_window is a QPointer, so it turns null if the window is deleted elsewhere, and the next
    // call builds a new one.
    if (!m_window) {
        buildWindow();
        TDWindowHeader::fillVisibleArea(m_window);
        windowDidLoad();
    }
    return m_window;
}

TDFrameWindow *TDFrameWindowController::frameWindow()
{
    // Called for its building; m_window is returned instead because it has the narrower type.
    window();
    return m_window;
}

void TDFrameWindowController::present()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
    // Not every desktop reports the activation (none does without a window manager), so the
    // window does its becoming-key work itself; doing it twice changes nothing.
    windowDidBecomeKey();
}

void TDFrameWindowController::closeWindow()
{
    // A hidden or unbuilt window returns here, so windowWillClose runs once per closing however
    // often this is called.
    if (!m_window || !m_window->isVisible())
        return;
    m_window->hide();
    windowWillClose();
}

QVBoxLayout *TDFrameWindowController::makeWindow(const QString &name, const QString &title, const QString &caption,
                                                 bool withTitleImage, std::function<void()> quit)
{
    // Filled in before use below, as the same function serves both the window's close request and
    // the header's Quit.
    if (!quit)
        quit = [] { TDTermination::request(); };
    m_window = new TDFrameWindow;
    m_window->setObjectName(name);
    m_window->setWindowTitle(title);
    auto *events = new TDWindowEvents(m_window, this);
    events->didBecomeKey = [this] { windowDidBecomeKey(); };
    events->didResize = [this] { windowDidResize(); };
    events->closeRequested = quit;

    auto *root = new QVBoxLayout(m_window);
    root->setContentsMargins(28, 18, 28, 18);
    const TDWindowHeader header = TDWindowHeader::add(m_window, root, caption, withTitleImage, [this] { help(); }, quit);
    // Both pointers belong to widgets inside the window and are valid only while it lives.
    m_titleImageView = header.titleImageView;
    m_projectLabel = header.projectLabel;
    return root;
}

void TDFrameWindowController::showProject(const TDProject &project)
{
    // Needs makeWindow to have run, since the label is null until then.
    m_projectLabel->setText(QStringLiteral("Project name: %1").arg(project.name()));
    if (!m_titleImageView)
        return;
    // Without a story the image is null, and the empty pixmap set below clears the picture of the
    // project shown before.
    const QImage picture = project.story() ? project.story()->thumbnail() : QImage();
    m_titleImageView->setPixmap(picture.isNull() ? QPixmap()
                                                 : QPixmap::fromImage(picture.scaled(m_titleImageView->size(), Qt::KeepAspectRatio,
                                                                                     Qt::SmoothTransformation)));
}

TDProject *TDFrameWindowController::currentProject() const
{
    return TandrelAppState::shared().currentProject();
}
