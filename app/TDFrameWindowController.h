#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;
class TDFrameWindow;
class TDProject;

// What the stories, castings and publish windows' controllers share: the frame window, made on
// first use to fill the screen's visible area, with the header row across its top; brought to
// the front, where it does its becoming-key work itself; closed by hiding it.
//
// Each controller deletes its window in its own destructor, while everything the window's
// events reach is still there.
class TDFrameWindowController : public QObject
{
    Q_OBJECT
public:
    QWidget *window();
    TDFrameWindow *frameWindow();
    void closeWindow();

    // The window's reactions and its Help, driven by the platform and by tests.
    virtual void windowDidBecomeKey() = 0;
    virtual void windowWillClose() {}
    virtual void windowDidResize() {}
    virtual void help() = 0;

    QLabel *projectLabel() const { return m_projectLabel; }

protected:
    explicit TDFrameWindowController(QObject *parent);

    // Makes the window, starting with makeWindow; windowDidLoad follows once it fills the
    // visible area.
    virtual void buildWindow() = 0;
    virtual void windowDidLoad() {}
    // The frame window with its header: the caption, the story's picture when asked for, the
    // project's name, Help, Minimize and Quit. `quit` serves Quit and the window manager's close
    // (the application is asked to quit when it is empty). Returns the layout below the header.
    QVBoxLayout *makeWindow(const QString &name, const QString &title, const QString &caption, bool withTitleImage,
                            std::function<void()> quit = {});
    // Shows the window in front and does its becoming-key work.
    void present();
    // The project's name, and its story's picture, in the header.
    void showProject(const TDProject &project);
    // The project open in the application.
    TDProject *currentProject() const;

    QPointer<TDFrameWindow> m_window;
    QLabel *m_titleImageView = nullptr; // null unless makeWindow was asked for it
    QLabel *m_projectLabel = nullptr;
};
