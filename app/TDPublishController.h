#pragma once

#include "app/TDFrameWindowController.h"
#include "platform/TDShellWindow.h"
#include "project/TDMovieExporter.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class Alerts;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class SavePanel;
class TDCollectionView;
class TDMovieView;
class TDProject;
class TDShellRouting;

// The publish window: the whole movie in its preview with the list of its scenes, the text
// layout and credit style, the dedication page and its text, and publishing to a movie file
// with a progress window that can cancel. Every choice is kept in the project.
class TDPublishController : public TDFrameWindowController, public TDShellWindow, public TDMovieExporterDelegate
{
    Q_OBJECT
public:
    // The stored names behind the pop-ups' items: text layouts after item 0 (none), credit
    // styles from item 0.
    static const QStringList &textLayouts();
    static const QStringList &creditStyles();
    static constexpr const char *kDedicationPlaceholder = "This video is dedicated to";

    TDPublishController(Alerts *alerts, SavePanel *savePanel, QObject *parent = nullptr);
    ~TDPublishController() override;

    void setDelegate(TDShellRouting *delegate) { m_delegate = delegate; }

    void showWindow() override { present(); }

    // The window's reactions and actions, driven by the platform and by tests.
    void windowDidBecomeKey() override;
    void windowWillClose() override;
    void onSceneChanged();
    void textLayoutChanged();
    void creditStyleChanged();
    void dedicationEnabledChanged();
    void dedicationChanged();
    void publish();
    void cancel();
    // The application is about to end: a running export is cancelled as the progress window's
    // Cancel does (the movie already at the path stays) and its end awaited.
    void applicationWillTerminate();
    void back();
    void closeProject();
    void help() override;

    // TDMovieExporterDelegate
    void movieExportingStarted() override;
    void movieExportingProgressed(double progress) override;
    void movieExportingCompleted(const QString &message) override;

    // The pop-ups' items for a project's stored names; 0 for none or one not in the tables.
    static int textLayoutItem(const QString &layout);
    static int creditStyleItem(const QString &style);

    // For tests and screens.
    QComboBox *textLayoutPopup() const { return m_textLayoutPopup; }
    QComboBox *creditStylePopup() const { return m_creditStylePopup; }
    QCheckBox *dedicationSwitch() const { return m_dedicationSwitch; }
    QPlainTextEdit *dedicationView() const { return m_dedicationView; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QWidget *progressWindow() const { return m_progressWindow; }
    TDMovieView *movieView() const { return m_movieView; }
    TDCollectionView *collectionView() const { return m_collectionView; }
    TDMovieExporter *movieExporter() const { return m_movieExporter.get(); }
    QPushButton *publishButton() const { return m_publishButton; }
    // While the movie is composed after an opening or a changed choice: Publish and the
    // player wait for it.
    bool isPreparing() const;
    bool isPublishWaiting() const { return m_publishWaiting; }
    // While the scene list's pictures are still being read.
    bool scenePicturesLoading() const { return m_scenePicturesLoading; }
    // The fraction the progress bar shows, 0 to 1.
    double progressValue() const;

private:
    void buildWindow() override;
    void windowDidLoad() override { buildProgressWindow(); }
    void buildProgressWindow();
    void fillScenes();
    void setPreparing(bool preparing);
    void loadScenePicture(quint64 generation,
                          const std::shared_ptr<std::vector<std::pair<QPointer<QLabel>, QString>>> &pictures, size_t next);
    void restorePreview();
    void showFailure();
    // A page whose take the movie leaves out is never left out unsaid.
    void tellLeftOutPages(const TDProject &project);
    // Composes the movie off the main thread, then shows time t.
    void recomposeAt(double t);
    void compositionReady();

    Alerts *m_alerts;
    SavePanel *m_savePanel;
    TDShellRouting *m_delegate = nullptr;

    TDMovieView *m_movieView = nullptr;
    std::unique_ptr<TDMovieExporter> m_movieExporter;
    QWidget *m_progressWindow = nullptr;
    bool m_modalSession = false;
    QProgressBar *m_progressIndicator = nullptr;
    QPlainTextEdit *m_dedicationView = nullptr;
    TDCollectionView *m_collectionView = nullptr;
    QComboBox *m_textLayoutPopup = nullptr;
    QCheckBox *m_dedicationSwitch = nullptr;
    QComboBox *m_creditStylePopup = nullptr;
    QPushButton *m_publishButton = nullptr;
    QLabel *m_preparingLabel = nullptr;
    std::vector<QPointer<QWidget>> m_movieControls;
    quint64 m_sceneList = 0;
    bool m_scenePicturesLoading = false;
    bool m_shown = false;
    // Where the preview goes once the movie being composed is ready.
    double m_resumeAt = 0.0;
    // Publish was pressed while the movie was being composed.
    bool m_publishWaiting = false;
};
