/*
 * Shows the current project's movie in a preview, lets the user change its text layout, credits
 * and dedication, and exports it to a file the user names. A new layout, credit style or
 * dedication switch goes through recomposeAt, which composes in the background and ends in
 * compositionReady, where the scene list is filled and the preview resumes. Publish pressed during
 * a composition is held in m_publishWaiting and carried out afterwards. The exporter reports back
 * through the movieExporting methods, which run the modal progress panel and hand the preview
 * back. The project is looked up anew in each reaction and may be null.
 */
#include "app/TDPublishController.h"

#include "app/NamedImages.h"
#include "app/SavePanel.h"
#include "app/TDFrameWindow.h"
#include "app/TDHelp.h"
#include "app/TDItemGrid.h"
#include "app/TDModalSession.h"
#include "app/TDPanelKeys.h"
#include "app/TDShellRouting.h"
#include "app/TDThumbPathTransformer.h"
#include "app/TDWindowEvents.h"
#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "platform/AppPaths.h"
#include "platform/FileError.h"
#include "platform/PathComponent.h"
#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"
#include "project/CloseProjectQuestion.h"
#include "project/SaveFailureAlert.h"
#include "project/TDProject.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDMovieView.h"
#include "project/views/TDTimeSlider.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// A scene picture is scaled into 112 x 84, which fits the 116 left between the 2-pixel side
// margins and leaves room below for the page number.
constexpr QSize kSceneItemSize(120, 110);
// The progress bar counts whole numbers, so a fraction is shown in thousandths: 0.25 becomes 250.
constexpr int kProgressSteps = 1000;

}

// The names stored in the project, in the order of the layout popup in buildWindow but without its
// first item, "No text". A layout added or moved here must be added or moved there too, or the
// popup picks the wrong one.
const QStringList &TDPublishController::textLayouts()
{
    static const QStringList names{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t5"),
                                   QStringLiteral("t6"), QStringLiteral("subwarm"), QStringLiteral("subcool")};
    return names;
}

// The names stored in the project, in exactly the order of the credits popup in buildWindow; the
// two lists are matched by position alone.
const QStringList &TDPublishController::creditStyles()
{
    static const QStringList names{QStringLiteral("slide"), QStringLiteral("panoramic"), QStringLiteral("behindscene"),
                                   QStringLiteral("crossing"), QStringLiteral("walkout")};
    return names;
}

// Popup item for a stored layout name, one past its place in textLayouts: "t5" is at 2, so item 3,
// "Open book". An empty or unknown name gives 0, "No text".
int TDPublishController::textLayoutItem(const QString &layout)
{
    const qsizetype at = layout.isEmpty() ? -1 : textLayouts().indexOf(layout);
    return at < 0 ? 0 : int(at) + 1;
}

// Popup item for a stored credit style, with no shift as there is no "none" item: "crossing" is at
// 3 and so is its item. An empty or unknown name falls back to 0, "Slide".
int TDPublishController::creditStyleItem(const QString &style)
{
    const qsizetype at = style.isEmpty() ? -1 : creditStyles().indexOf(style);
    return at < 0 ? 0 : int(at);
}

// Either pointer may be null: without a save panel publish does nothing, and without alerts the
// failure and left-out-page messages are not shown.
TDPublishController::TDPublishController(Alerts *alerts, SavePanel *savePanel, QObject *parent)
    : TDFrameWindowController(parent)
    , m_alerts(alerts)
    , m_savePanel(savePanel)
{
}

TDPublishController::~TDPublishController()
{
    // The exporter is a member and so outlives this body; without this it could still report to a
    // controller whose windows are gone.
    if (m_movieExporter)
        m_movieExporter->setDelegate(nullptr);
    // The progress panel has no parent widget, so nothing else deletes it.
    delete m_progressWindow;
    delete m_window.data();
}

void TDPublishController::buildWindow()
{
    const auto saveAndQuit = [this] {
        // The choices stay saved when the user then cancels the quit.
        if (TDProject *project = currentProject())
            SaveFailureAlert::saveProject(m_alerts, *project);
        TDTermination::request();
    };
    QVBoxLayout *root = makeWindow(QStringLiteral("PublishWindow"), QStringLiteral("Tandrel - Publish"),
                                   QStringLiteral("caption-publish"), true, saveAndQuit);

    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto *movieColumn = new QVBoxLayout;
    body->addLayout(movieColumn, 3);
    m_movieView = new TDMovieView;
    // Asks for the current project at each call rather than holding a pointer that could outlive
    // the project.
    m_movieView->setProjectSource([] { return TandrelAppState::shared().currentProject(); });
    m_movieView->setMinimumSize(480, 360);
    movieColumn->addWidget(m_movieView, 1);
    auto *controls = new QHBoxLayout;
    auto *playPause = new TDButtonHoverCell;
    playPause->setFixedSize(40, 40);
    playPause->setIconSize(QSize(36, 36));
    playPause->setFlat(true);
    const QImage playImage = PictureLoader::read(QDir(AppPaths::resourcesFolder()).filePath(QStringLiteral("playoff.png")));
    playPause->setImage(QIcon(QPixmap::fromImage(playImage)));
    auto *slider = new TDTimeSlider;
    slider->setOrientation(Qt::Horizontal);
    auto *timeLabel = new QLabel(QStringLiteral("00:00:00"));
    controls->addWidget(playPause);
    controls->addWidget(slider, 1);
    controls->addWidget(timeLabel);
    movieColumn->addLayout(controls);
    // The controls setPreparing disables while there is no movie to play.
    m_movieControls = {playPause, slider};
    m_preparingLabel = new QLabel(QStringLiteral("Preparing the movie…"));
    m_preparingLabel->setAlignment(Qt::AlignCenter);
    m_preparingLabel->hide();
    movieColumn->addWidget(m_preparingLabel);
    m_movieView->setPlayPauseButton(playPause);
    m_movieView->setProgressSlider(slider);
    m_movieView->setProgressLabel(timeLabel);

    auto *options = new QVBoxLayout;
    body->addSpacing(20);
    body->addLayout(options, 1);
    auto *layoutTitle = new QLabel(QStringLiteral("Text on the pages"));
    layoutTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    options->addWidget(layoutTitle);
    m_textLayoutPopup = new QComboBox;
    // Bound by position to textLayouts(), one item later because of "No text".
    m_textLayoutPopup->addItems({QStringLiteral("No text"), QStringLiteral("Storybook"), QStringLiteral("Storybook, second style"),
                                 QStringLiteral("Open book"), QStringLiteral("Scroll"), QStringLiteral("Warm subtitles"),
                                 QStringLiteral("Cool subtitles")});
    options->addWidget(m_textLayoutPopup);
    auto *creditTitle = new QLabel(QStringLiteral("Credits"));
    creditTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    options->addWidget(creditTitle);
    m_creditStylePopup = new QComboBox;
    m_creditStylePopup->addItems({QStringLiteral("Slide"), QStringLiteral("Panorama"), QStringLiteral("Behind the scenes"),
                                  QStringLiteral("Crossing"), QStringLiteral("Walk-out")});
    options->addWidget(m_creditStylePopup);
    m_dedicationSwitch = new QCheckBox(QStringLiteral("Open with a dedication"));
    options->addWidget(m_dedicationSwitch);
    m_dedicationView = new QPlainTextEdit;
    m_dedicationView->setMaximumHeight(120);
    options->addWidget(m_dedicationView);
    options->addStretch(1);
    m_publishButton = new QPushButton(QStringLiteral("Publish"));
    m_publishButton->setFixedHeight(47);
    m_publishButton->setDefault(true);
    options->addWidget(m_publishButton);
    // The popups' activated and the switch's clicked come only from the user, so
    // windowDidBecomeKey can set these controls without starting a composition or a save. The text
    // field's textChanged also comes from code, which is why setPlainText is wrapped in a signal
    // blocker where that matters.
    connect(m_textLayoutPopup, &QComboBox::activated, this, &TDPublishController::textLayoutChanged);
    connect(m_creditStylePopup, &QComboBox::activated, this, &TDPublishController::creditStyleChanged);
    connect(m_dedicationSwitch, &QCheckBox::clicked, this, &TDPublishController::dedicationEnabledChanged);
    connect(m_dedicationView, &QPlainTextEdit::textChanged, this, &TDPublishController::dedicationChanged);
    connect(m_publishButton, &QPushButton::clicked, this, &TDPublishController::publish);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(kSceneItemSize.height() + 40);
    m_collectionView = new TDCollectionView;
    // Choosing a scene jumps the preview there and clears the choice: the keys move along the
    // scenes, Space or Return jumps.
    m_collectionView->setSelectsWhileMoving(false);
    scroll->setWidget(m_collectionView);
    root->addWidget(scroll);
    connect(m_collectionView, &TDCollectionView::selectionChanged, this, [this](TDCollectionView *, int) { onSceneChanged(); });

    auto *bottom = new QHBoxLayout;
    root->addLayout(bottom);
    auto *backButton = new QPushButton(QStringLiteral("Back"));
    auto *closeProjectButton = new QPushButton(QStringLiteral("Close Project"));
    bottom->addWidget(backButton);
    bottom->addWidget(closeProjectButton);
    bottom->addStretch(1);
    connect(backButton, &QPushButton::clicked, this, &TDPublishController::back);
    connect(closeProjectButton, &QPushButton::clicked, this, &TDPublishController::closeProject);
}

void TDPublishController::buildProgressWindow()
{
    m_progressWindow = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_progressWindow->setObjectName(QStringLiteral("ProgressWindow"));
    m_progressWindow->setAttribute(Qt::WA_StyledBackground);
    // The rule names the panel by its object name, so the border and background do not spread to
    // the label, bar and button inside it.
    m_progressWindow->setStyleSheet(QStringLiteral("#ProgressWindow { background: #fbf8f0; border: 2px solid #2b3a55; border-radius: 10px; }"));
    m_progressWindow->resize(420, 130);
    auto *layout = new QVBoxLayout(m_progressWindow);
    layout->setContentsMargins(22, 16, 22, 16);
    auto *title = new QLabel(QStringLiteral("Publishing your movie..."));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    layout->addWidget(title);
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, kProgressSteps);
    m_progressIndicator->setTextVisible(false);
    layout->addWidget(m_progressIndicator);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(cancelButton, 0, Qt::AlignRight);
    connect(cancelButton, &QPushButton::clicked, this, &TDPublishController::cancel);
    TDPanelKeys::install(m_progressWindow, cancelButton);
    // The publish window drops every key while it waits: Ctrl+Q, and the window manager's
    // close, are heard here.
    new TDWindowEvents(m_progressWindow, m_progressWindow);
}

// The bar's position as a fraction from 0 to 1, exact to a thousandth. The progress panel must
// have been built.
double TDPublishController::progressValue() const
{
    return double(m_progressIndicator->value()) / kProgressSteps;
}

// Runs whenever the window comes to the front, but loads the controls only the first time after
// opening: m_shown holds until windowWillClose, so coming back from another window neither resets
// the choices nor composes again.
void TDPublishController::windowDidBecomeKey()
{
    TDProject *project = currentProject();
    if (!project || !m_window || !m_window->isVisible())
        return;
    showProject(*project);
    if (m_shown)
        return;
    {
        // Setting the text would otherwise run dedicationChanged, which writes to the project and
        // updates a movie view that has not been given this project yet.
        const QSignalBlocker blockText(m_dedicationView);
        m_dedicationView->setPlainText(project->dedication());
    }
    m_textLayoutPopup->setCurrentIndex(textLayoutItem(project->selectedTextLayout()));
    m_creditStylePopup->setCurrentIndex(creditStyleItem(project->creditStyle()));
    m_dedicationView->setReadOnly(!project->dedicationEnabled());
    m_dedicationSwitch->setChecked(project->dedicationEnabled());
    // The keys start on the first choice, not on the header's first button; Return publishes.
    m_textLayoutPopup->setFocus(Qt::OtherFocusReason);
    m_movieView->setProject(project);
    // Empties the list, so no scenes from an earlier showing stand there until compositionReady
    // fills it.
    m_collectionView->setContent({});
    TDItemGrid::fill(m_collectionView, 0, kSceneItemSize, [](QWidget *, int) {});
    m_shown = true;
    recomposeAt(0.0);
}

// The single way to start a composition. `t` is kept in m_resumeAt because the seek happens only
// later, in compositionReady; a caller that interrupts a composition passes m_resumeAt back in to
// keep the place.
void TDPublishController::recomposeAt(double t)
{
    // A long story's movie takes a while to compose: the window answers meanwhile, and a choice
    // changed meanwhile starts the composition again with it. The preview then comes back at t.
    m_resumeAt = t;
    m_movieView->stop();
    setPreparing(true);
    m_movieView->resetInBackground([this] { compositionReady(); });
}

// The thumbnails are loaded before the scene list is filled, since fillScenes asks the movie view
// for their paths. The seek to m_resumeAt comes once the new movie is there.
void TDPublishController::compositionReady()
{
    m_movieView->loadThumbnails();
    fillScenes();
    m_movieView->setPlaybackEnabled(true);
    m_movieView->setLastFrameStamp(-1);
    m_movieView->seek(m_resumeAt);
    if (TDScene *scene = m_movieView->currentScene())
        scene->refresh();
    setPreparing(false);
    // Publish pressed meanwhile goes on now, in a pass of its own once the window shows the movie.
    if (m_publishWaiting)
        QTimer::singleShot(0, this, [this] {
            // Takes the request and clears it in one step. If the window closed between the
            // timer's start and this pass, the flag is already false and nothing is published.
            if (!std::exchange(m_publishWaiting, false))
                return;
            // Called again now that the flag is clear: this enables the Publish button and
            // restores the label's plain text.
            setPreparing(false);
            publish();
        });
}

// Puts the controls in step with the composition. It also reads m_publishWaiting for the label and
// the button, so callers change that flag first.
void TDPublishController::setPreparing(bool preparing)
{
    m_preparingLabel->setText(m_publishWaiting ? QStringLiteral("Preparing the movie… it is published as soon as it is ready.")
                                               : QStringLiteral("Preparing the movie…"));
    m_preparingLabel->setVisible(preparing);
    // The button stays enabled during a composition, so that a press can be held for later; it is
    // disabled only once a press is waiting.
    m_publishButton->setEnabled(!m_publishWaiting);
    // The preview and the scene list wait for the movie: what they would show is being made.
    for (QWidget *control : m_movieControls)
        if (control)
            control->setEnabled(!preparing);
    // Playback is only switched off below, never on: compositionReady and restorePreview do that
    // once there is a movie to show.
    m_collectionView->setEnabled(!preparing);
    if (preparing)
        m_movieView->setPlaybackEnabled(false);
}

// False as long as the window, and with it the movie view, has not been built.
bool TDPublishController::isPreparing() const
{
    return m_movieView && m_movieView->isComposing();
}

// Undoes what the window set up, so the next showing starts afresh. The waiting publish is dropped
// before setPreparing(false), which would otherwise leave the button disabled.
void TDPublishController::windowWillClose()
{
    m_shown = false;
    m_publishWaiting = false;
    m_movieView->cancelComposition();
    setPreparing(false);
    m_movieView->stop();
    m_movieView->setOffline(true);
    m_movieView->setPlaybackEnabled(false);
    // The project can outlive the window, so it is made to let go of the movie here; the next
    // showing composes a new one.
    if (TDProject *project = currentProject())
        project->setMovie(nullptr);
}

// Rebuilds the strip of scenes in project order, so an item's index is its scene's index, which
// onSceneChanged relies on. Without a project the strip is empty.
void TDPublishController::fillScenes()
{
    TDProject *project = currentProject();
    const std::vector<TDScene *> scenes = project ? project->scenes() : std::vector<TDScene *>{};
    QVariantList content;
    for (TDScene *scene : scenes)
        content << scene->pageNumber();
    m_collectionView->setContent(content);
    TDMovieView *view = m_movieView;
    // The pictures are read afterwards, one a pass of the main loop: a long story's hundred
    // would hold the window up.
    auto pictures = std::make_shared<std::vector<std::pair<QPointer<QLabel>, QString>>>();
    // Each item is built with an empty picture label, and the label is noted with its path for
    // loadScenePicture. The labels are held by QPointer because a later fill may delete them while
    // pictures are still being read.
    TDItemGrid::fill(m_collectionView, int(scenes.size()), kSceneItemSize, [scenes, view, pictures](QWidget *item, int index) {
        auto *layout = new QVBoxLayout(item);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        // Movie scenes keep the picture beside their movie; drawn scenes get theirs in the
        // thumbnails folder.
        TDScene *scene = scenes[size_t(index)];
        pictures->emplace_back(picture, scene->thumbPath().isEmpty() ? view->thumbnailPathForScene(scene) : scene->thumbPath());
        auto *title = new QLabel(scenes[size_t(index)]->pageNumber());
        title->setAlignment(Qt::AlignCenter);
        for (QWidget *w : {static_cast<QWidget *>(picture), static_cast<QWidget *>(title)}) {
            // Lets clicks through to the item beneath, which would otherwise not see a click on
            // its picture or title.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(w);
        }
    });
    // Numbers this fill, so that pictures still being read for an earlier one stop.
    const quint64 generation = ++m_sceneList;
    m_scenePicturesLoading = !pictures->empty();
    loadScenePicture(generation, pictures, 0);
}

// Loads one picture, then queues itself for the next, so the window can answer in between. A run
// belongs to one fill: when fillScenes raises m_sceneList from 3 to 4, the run numbered 3 ends at
// its next pass. It then leaves m_scenePicturesLoading alone, as the flag now speaks for the newer
// run.
void TDPublishController::loadScenePicture(quint64 generation,
                                           const std::shared_ptr<std::vector<std::pair<QPointer<QLabel>, QString>>> &pictures,
                                           size_t next)
{
    if (generation != m_sceneList)
        return;
    if (next >= pictures->size()) {
        m_scenePicturesLoading = false;
        return;
    }
    // A label deleted meanwhile is skipped, and a picture that cannot be read leaves its label
    // blank; the run goes on either way.
    if (QLabel *picture = (*pictures)[next].first) {
        const QImage thumbnail = TDThumbPathTransformer::transformedValue((*pictures)[next].second);
        if (!thumbnail.isNull())
            picture->setPixmap(QPixmap::fromImage(thumbnail.scaled(112, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    QTimer::singleShot(0, this, [this, generation, pictures, next] { loadScenePicture(generation, pictures, next + 1); });
}

void TDPublishController::onSceneChanged()
{
    // A copy, since the selection is cleared below before the index is used. Should the clearing
    // be reported as a change too, the empty selection ends that call here.
    const std::set<int> selection = m_collectionView->selectionIndexes();
    TDProject *project = currentProject();
    if (selection.empty() || !project)
        return;
    const int index = *selection.begin();
    m_collectionView->setSelectionIndexes({});
    // The list may be older than the project's scenes, hence the check. The seek lands 0.05 past
    // the start, so a scene starting at 12.0 is shown at 12.05, inside it rather than on the
    // border with the one before.
    if (index < int(project->scenes().size()))
        m_movieView->seek(project->scenes()[size_t(index)]->startStamp() + 0.05);
}

void TDPublishController::textLayoutChanged()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    // Read before recomposeAt stops the view and replaces its movie.
    const double t = m_movieView->currentTime();
    const int item = m_textLayoutPopup->currentIndex();
    // Item 3 stores textLayouts()[2], "t5"; item 0, or none, stores an empty name for no text.
    project->setSelectedTextLayout(item > 0 && item <= int(textLayouts().size()) ? textLayouts()[item - 1] : QString());
    // While a composition is under way the view's own time is not the user's place, so the time
    // that composition was to resume at is carried over.
    recomposeAt(isPreparing() ? m_resumeAt : t);
    SaveFailureAlert::saveProject(m_alerts, *project);
}

void TDPublishController::creditStyleChanged()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    const double t = m_movieView->currentTime();
    const int item = m_creditStylePopup->currentIndex();
    // Items and styles share their positions: item 4 stores "walkout". No item stores an empty
    // name, which creditStyleItem shows as the first.
    project->setCreditStyle(item >= 0 && item < int(creditStyles().size()) ? creditStyles()[item] : QString());
    recomposeAt(isPreparing() ? m_resumeAt : t);
    SaveFailureAlert::saveProject(m_alerts, *project);
}

// Stores the switch and the text before composing, so the new movie is made from both. Nothing is
// saved to disk here; back and the quit action save the project.
void TDPublishController::dedicationEnabledChanged()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    const bool enabled = m_dedicationSwitch->isChecked();
    project->setDedicationEnabled(enabled);
    project->setDedication(m_dedicationView->toPlainText());
    m_dedicationView->setReadOnly(!enabled);
    // Signals are not blocked here on purpose: the change runs dedicationChanged, which puts the
    // placeholder into the project as well.
    if (m_dedicationView->toPlainText().isEmpty())
        m_dedicationView->setPlainText(QString::fromLatin1(kDedicationPlaceholder));
    // The page opening the movie comes or goes, so every later time moves: the preview starts over.
    recomposeAt(0.0);
}

// Runs at each change of the text. It only refreshes the dedication in the existing movie, so
// typing does not start a composition.
void TDPublishController::dedicationChanged()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    QString text = m_dedicationView->toPlainText();
    if (text.size() > TDProject::kMaximumDedicationLength) {
        // The field takes no more than the project keeps, a pasted book included.
        text.truncate(TDProject::kMaximumDedicationLength);
        // The length counts UTF-16 units, so the cut can fall inside a character made of two; the
        // half left at the end is removed.
        if (text.back().isHighSurrogate())
            text.chop(1);
        // Without the blocker, replacing the text would call this method again from within itself.
        // The cursor goes back to the end because setPlainText moves it to the start.
        const QSignalBlocker block(m_dedicationView);
        m_dedicationView->setPlainText(text);
        m_dedicationView->moveCursor(QTextCursor::End);
    }
    project->setDedication(text);
    m_movieView->updateDedication();
}

// Reverses the switches publish sets for an export. Both the failed start and
// movieExportingCompleted call it, or the preview would stay dead; it begins again at 0, not at
// the earlier place.
void TDPublishController::restorePreview()
{
    m_movieView->setPlaybackEnabled(true);
    m_movieView->setOffline(false);
    m_movieView->setLastFrameStamp(-1);
    m_movieView->seek(0.0);
    if (TDScene *scene = m_movieView->currentScene())
        scene->refresh();
}

// Asks for a file and starts the export, then returns; the rest arrives through the movieExporting
// methods. Called during a composition, it only notes the request, and compositionReady calls it
// again.
void TDPublishController::publish()
{
    TDProject *project = currentProject();
    if (!project || !m_savePanel)
        return;
    if (isPreparing()) {
        // The movie to publish is the one being composed, never the one it replaces.
        m_publishWaiting = true;
        setPreparing(true);
        return;
    }
    m_movieView->stop();
    tellLeftOutPages(*project);
    SavePanel::Request request;
    request.title = QStringLiteral("Publish");
    request.prompt = QStringLiteral("Publish");
    request.fileType = QStringLiteral("mov");
    // The movie's name with ".mov" and the writer's ".partial" must fit one file name, which a
    // project's name alone may fill.
    request.fileName = PathComponent::fitted(project->name(), PathComponent::kMaximumBytes - int(sizeof(".mov.partial") - 1));
    // An empty path means no file was chosen. The preview has only been stopped so far, so there
    // is nothing to restore.
    QString path = m_savePanel->run(request);
    if (path.isEmpty())
        return;
    // "Trip" becomes "Trip.mov" and "Trip.avi" becomes "Trip.avi.mov", while "Trip.MOV" stays as
    // it is.
    if (!path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive))
        path += QStringLiteral(".mov");
    // Made at the first publish and kept for later ones; showFailure reads its failure cause after
    // an export has ended.
    if (!m_movieExporter)
        m_movieExporter = std::make_unique<TDMovieExporter>();
    // From here the preview is out of use, so each way out must pass through restorePreview.
    m_movieView->setPlaybackEnabled(false);
    m_movieView->setOffline(true);
    m_movieExporter->setProject(project);
    // Set before the start, so that no report of the export is missed.
    m_movieExporter->setDelegate(this);
    if (!m_movieExporter->exportMovie(path)) {
        SystemLog::write(QStringLiteral("Publish could not start: %1").arg(m_movieExporter->errorString()));
        showFailure();
        restorePreview();
        return;
    }
    SystemLog::write(QStringLiteral("start publishing..."));
}

// Lists the recordings that could not be read before the user picks a file. It only informs:
// publishing goes on after OK.
void TDPublishController::tellLeftOutPages(const TDProject &project)
{
    if (project.leftOutPages().empty() || !m_alerts)
        return;
    QStringList pages;
    // Pages are counted from 0 in the project and from 1 for the user: index 4 is told as "Page
    // 5".
    for (const auto &[index, why] : project.leftOutPages())
        pages << QStringLiteral("Page %1: its recording cannot be read (%2).").arg(index + 1).arg(why);
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("Some recorded pages are left out of the movie.");
    alert.defaultButton = QStringLiteral("OK");
    alert.informativeText = pages.join(QLatin1Char('\n')) + QStringLiteral("\nRecord them again to have them in the movie.");
    m_alerts->runModal(alert);
}

void TDPublishController::movieExportingStarted()
{
    // Called for its effect alone: the lines below need the window to exist.
    window();
    m_progressIndicator->setValue(0);
    m_progressWindow->setGeometry(TDFrameWindow::centredFrame(m_progressWindow->size(), m_window->geometry()));
    TDModalSession::begin(m_progressWindow);
    // Remembered so that movieExportingCompleted ends a modal run only if one was begun.
    m_modalSession = true;
    m_window->setIsDisabled(true);
}

// Rounds down to the bar's thousandths: 0.4567 shows as 456.
void TDPublishController::movieExportingProgressed(double progress)
{
    // The last reports lie a little above 1: the bar is full, not past full.
    m_progressIndicator->setValue(int(std::clamp(progress, 0.0, 1.0) * kProgressSteps));
}

// A null message means success; any other, even an empty one, means the movie was not finished.
// The modal run is ended and the window enabled before the alert, so the alert comes up over a
// working window with its preview restored.
void TDPublishController::movieExportingCompleted(const QString &message)
{
    if (m_modalSession) {
        TDModalSession::end(m_progressWindow);
        m_modalSession = false;
    }
    m_window->setIsDisabled(false);
    m_progressWindow->hide();
    if (!message.isNull())
        SystemLog::write(QStringLiteral("Publish failed: %1").arg(message));
    restorePreview();
    if (message.isNull()) {
        SystemLog::write(QStringLiteral("published"));
        return;
    }
    // A cancel is the user's own choice; any other end before the last frame is a failure.
    if (message != QLatin1String("canceled"))
        showFailure();
}

// Serves both an export that could not start and one that broke off. The exporter's cause is added
// as a further sentence only when there is one.
void TDPublishController::showFailure()
{
    if (!m_alerts)
        return;
    Alerts::Alert alert;
    alert.messageText = QStringLiteral("Failed to publish");
    alert.defaultButton = QStringLiteral("Ok");
    alert.informativeText = QStringLiteral("Please try again later, probably the movie file is in use.");
    // What the disk said, where it was the cause, follows in the same words as every save.
    if (const QString cause = m_movieExporter ? m_movieExporter->failureCause() : QString(); !cause.isEmpty())
        alert.informativeText += QLatin1Char(' ') + FileError::sentence(cause);
    m_alerts->runModal(alert);
}

// Only asks the exporter to stop. The progress panel stays until movieExportingCompleted reports
// the end.
void TDPublishController::cancel()
{
    if (m_movieExporter)
        m_movieExporter->cancel();
}

// Does not return while an export is running, so the program does not quit in the middle of
// writing the movie. It may be called before the window was ever built.
void TDPublishController::applicationWillTerminate()
{
    // A composition under way is dropped, and nothing waits to be published.
    m_publishWaiting = false;
    if (m_movieView)
        m_movieView->cancelComposition();
    if (!m_movieExporter || !m_movieExporter->isExporting())
        return;
    // User input is held back during the wait below, so no click or key can start something new
    // while the program is ending.
    cancel();
    // The export ends in its own timer passes and the finishing thread's report.
    while (m_movieExporter->isExporting())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

// The recording window is shown before this one closes, so one of the two is on screen throughout.
// The choices are saved on the way.
void TDPublishController::back()
{
    if (TDShellWindow *record = TandrelAppState::shared().recordController())
        record->showWindow();
    if (TDProject *project = currentProject())
        SaveFailureAlert::saveProject(m_alerts, *project);
    closeWindow();
}

// Refusing the question leaves everything as it is. The window closes before the delegate is told,
// while the project it shows is still there.
void TDPublishController::closeProject()
{
    if (!CloseProjectQuestion::ask(m_alerts))
        return;
    closeWindow();
    if (m_delegate)
        m_delegate->closeProject(this);
}

void TDPublishController::help()
{
    TDHelp::open(QStringLiteral("Publish"), m_alerts);
}
