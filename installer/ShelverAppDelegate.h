#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;
class QWidget;
class ShelverAlerts;

// Shelver's whole run: takes the package handed over, installs it into the stories folder,
// tells the user the outcome in one alert and ends the program.
class ShelverAppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit ShelverAppDelegate(ShelverAlerts *alerts, QObject *parent = nullptr);

    QWidget *window() const;
    void setWindow(QWidget *window);
    QString storyPath() const;
    void setStoryPath(const QString &storyPath);

    // Files handed over to the program; only the first is installed.
    void application(QCoreApplication *application, const QStringList &openFiles);
    bool application(QCoreApplication *application, const QString &openFile);

    void applicationDidFinishLaunching();
    void continueInstall();

    // How the program ends; tests count the calls.
    void setTerminator(std::function<void()> terminator);

private:
    void terminate();

    ShelverAlerts *m_alerts;
    QWidget *m_window = nullptr;
    mutable QMutex m_storyPathLock;
    QString m_storyPath;
    std::function<void()> m_terminator;
};
