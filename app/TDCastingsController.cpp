/*
 * Casts the story's characters: a grid shows them, and a modal panel gives the chosen one an
 * actor's name and a photo from the live camera. The first activation after showing loads the
 * castings and opens the camera; choosing a character opens the panel and starts the frames.
 * Frames arrive in onFrame(), which keeps one as the still when a photo was asked for. Done stores
 * the name and photo, refills the grid and saves, while Cancel drops them. The camera stays open
 * between panels with its frames stopped, and is released when the window closes or the user goes
 * on.
 */
#include "app/TDCastingsController.h"

#include "app/NamedImages.h"
#include "app/TDCameraPreview.h"
#include "app/TDFrameWindow.h"
#include "app/TDHelp.h"
#include "app/TDImagePathTransformer.h"
#include "app/TDItemGrid.h"
#include "app/TDModalSession.h"
#include "app/TDPanelKeys.h"
#include "app/TDShellRouting.h"
#include "app/TDWindowEvents.h"
#include "app/core/TandrelAppState.h"
#include "platform/Alerts.h"
#include "platform/PictureLoader.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"
#include "project/CloseProjectQuestion.h"
#include "project/SaveFailureAlert.h"
#include "project/TDProject.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDElidedLabel.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"

#include <QBuffer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr QSize kCharacterItemSize(220, 250);
constexpr QSize kPanelSize(507, 458);
constexpr QSize kPhotoSize(320, 240);

// Keeps the proportions, so one side may come out shorter than asked: 640 x 480 fitted into 200 x
// 100 gives 133 x 100. A null image gives a null pixmap, which leaves a label blank.
QPixmap fitted(const QImage &image, QSize size)
{
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The actor's photo of a character: the project's photo, or the placeholder portrait.
QImage photoOf(TDProject *project, const TDCharacter &character, bool *placeholder)
{
    // A file that is there but cannot be read counts as a placeholder too, which keeps
    // inputPanelDone() from recording its path as the character's photo.
    const QString path = project ? project->photoPathForCharacter(character) : QString();
    *placeholder = path.isEmpty() || PictureLoader::read(path).isNull();
    return TDImagePathTransformer::transformedValue(path);
}

// Writes the picture as PNG in one step: the old file stays whole if anything fails.
bool writePhoto(const QImage &image, const QString &path, QString *error)
{
    // Encoding goes to memory first, so a failure there returns before the file on disk is
    // touched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        *error = QStringLiteral("The photo could not be encoded.");
        return false;
    }
    // A link under the photo's name is replaced, never written through.
    return RegularFile::replace(path, png, error);
}

}

TDCastingsController::TDCastingsController(Alerts *alerts, TDRecorder::Devices devices, QObject *parent)
    : TDFrameWindowController(parent)
    , m_alerts(alerts)
    , m_devices(std::move(devices))
{
    // Single shot, because each failed initCamera() decides anew whether to arm it; that is how
    // the number of attempts stays bounded.
    m_cameraRetry.setSingleShot(true);
    m_cameraRetry.setInterval(500);
    connect(&m_cameraRetry, &QTimer::timeout, this, [this] { initCamera(); });
    // Should the camera stop delivering, Done goes on with the name and the photo as it was.
    m_doneAfterCapture.setSingleShot(true);
    m_doneAfterCapture.setInterval(kPhotoWaitMs);
    connect(&m_doneAfterCapture, &QTimer::timeout, this, [this] {
        // Cleared before the call, or inputPanelDone() would see a photo still on its way and
        // start another wait.
        m_toCapture = false;
        inputPanelDone();
    });
}

TDCastingsController::~TDCastingsController()
{
    // The camera goes first: closeCamera() writes to the button and label inside the panel, and
    // those pointers would dangle once the panel is deleted. The panel has no parent widget, so it
    // has to be deleted here.
    closeCamera();
    delete m_inputPanel;
    delete m_window.data();
}

void TDCastingsController::windowDidLoad()
{
    buildInputPanel();
    // -1 stands for no character; characterAt() answers it with null.
    m_selected = -1;
}

void TDCastingsController::buildWindow()
{
    QVBoxLayout *root = makeWindow(QStringLiteral("CastingsWindow"), QStringLiteral("Tandrel - Cast"),
                                   QStringLiteral("caption-castings"), true);
    auto *hint = new QLabel(QStringLiteral("Click a character to take the photo of the actor who plays it."));
    hint->setStyleSheet(QStringLiteral("font-size: 14px; color: #4a5570;"));
    root->addWidget(hint);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    m_collectionView = new TDCollectionView;
    // A character is chosen to open its panel: the keys pass characters by, Space opens one.
    m_collectionView->setSelectsWhileMoving(false);
    scroll->setWidget(m_collectionView);
    root->addWidget(scroll, 1);
    // An index without a character only changes m_selected, since the panel function returns at
    // once for it.
    connect(m_collectionView, &TDCollectionView::selectionChanged, this, [this](TDCollectionView *, int index) {
        m_selected = index;
        showCapturePanelForItemAtIndex(index);
    });

    auto *bottom = new QHBoxLayout;
    root->addLayout(bottom);
    auto *closeProjectButton = new QPushButton(QStringLiteral("Close Project"));
    auto *nextButton = new QPushButton(QStringLiteral("Next"));
    nextButton->setFixedSize(102, 47);
    nextButton->setDefault(true);
    bottom->addWidget(closeProjectButton);
    bottom->addStretch(1);
    bottom->addWidget(nextButton);
    connect(closeProjectButton, &QPushButton::clicked, this, &TDCastingsController::closeProject);
    connect(nextButton, &QPushButton::clicked, this, &TDCastingsController::next);
}

void TDCastingsController::buildInputPanel()
{
    // Without a parent the panel is a top-level window of its own, placed in screen coordinates
    // and deleted by the destructor.
    m_inputPanel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_inputPanel->setObjectName(QStringLiteral("CapturePanel"));
    m_inputPanel->setAttribute(Qt::WA_StyledBackground);
    m_inputPanel->setStyleSheet(QStringLiteral("#CapturePanel { background: #fbf8f0; border: 2px solid #2b3a55; border-radius: 12px; }"));
    m_inputPanel->setWindowOpacity(0.9);
    auto *layout = new QGridLayout(m_inputPanel);
    layout->setContentsMargins(18, 14, 18, 14);
    m_artworkView = new QLabel;
    m_artworkView->setFixedSize(140, 140);
    m_artworkView->setAlignment(Qt::AlignCenter);
    m_characterLabel = new TDElidedLabel;
    m_characterLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #2b3a55;"));
    m_actorLabel = new TDElidedLabel;
    m_actorLabel->setStyleSheet(QStringLiteral("font-size: 14px; color: #4a5570;"));
    m_actorField = new QLineEdit;
    m_actorField->setPlaceholderText(QStringLiteral("Actor's name"));
    m_photoView = new QLabel;
    m_photoView->setFixedSize(140, 105);
    m_photoView->setAlignment(Qt::AlignCenter);
    m_captureView = new QLabel;
    m_captureView->setFixedSize(kPhotoSize);
    m_captureView->setAlignment(Qt::AlignCenter);
    m_captureView->setStyleSheet(QStringLiteral("background: #1e2230; color: #9aa3b5; border-radius: 6px;"));
    m_captureView->setText(QStringLiteral("No camera picture"));
    auto *side = new QVBoxLayout;
    side->addWidget(m_artworkView);
    side->addWidget(m_characterLabel);
    side->addWidget(m_actorLabel);
    side->addWidget(m_photoView);
    side->addStretch(1);
    layout->addLayout(side, 0, 0);
    auto *main = new QVBoxLayout;
    main->addWidget(m_captureView);
    main->addWidget(new QLabel(QStringLiteral("Played by:")));
    main->addWidget(m_actorField);
    layout->addLayout(main, 0, 1);
    auto *buttons = new QHBoxLayout;
    auto *capture = new QPushButton(QStringLiteral("Take photo"));
    m_captureButton = capture;
    capture->setEnabled(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setDefault(true);
    buttons->addWidget(capture);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    layout->addLayout(buttons, 1, 0, 1, 2);
    connect(capture, &QPushButton::clicked, this, &TDCastingsController::inputPanelCapture);
    connect(cancel, &QPushButton::clicked, this, &TDCastingsController::inputPanelCancel);
    connect(done, &QPushButton::clicked, this, &TDCastingsController::inputPanelDone);
    TDPanelKeys::install(m_inputPanel, cancel);
    // Ctrl+Q, and the window manager's close, ask to quit here as in every window.
    new TDWindowEvents(m_inputPanel, m_inputPanel);
    // The label follows the field at each change, and inputPanelDone() takes the name from the
    // label, so this connection is what carries typed text into the casting.
    connect(m_actorField, &QLineEdit::textChanged, m_actorLabel, &QLabel::setText);
}

void TDCastingsController::windowDidBecomeKey()
{
    // An activation that arrives after the window was closed is stale.
    if (!m_window || !m_window->isVisible())
        return;
    // The project is shown again on each activation; what follows the m_shown test runs once per
    // showing.
    if (TDProject *project = currentProject())
        showProject(*project);
    // Coming back from the capture panel activates the window too. Without this test that would
    // load the castings again each time.
    if (m_shown)
        return;
    m_shown = true;
    // A camera opened earlier is kept. Otherwise the count starts at zero, so each showing gets
    // the full number of retries.
    if (!m_captureSession) {
        m_cameraAttempts = 0;
        initCamera();
    }
    loadCastings();
    // The keys start on the characters, not on the header's first button.
    m_collectionView->setFocus(Qt::OtherFocusReason);
}

void TDCastingsController::windowWillClose()
{
    // Makes the next activation load the castings and fill the grid again, which is emptied here.
    m_shown = false;
    m_collectionView->setContent({});
    TDItemGrid::fill(m_collectionView, 0, kCharacterItemSize, {});
    closeCamera();
}

// May be called at any time and repeatedly, also before the window and panel are built, hence the
// null checks.
void TDCastingsController::closeCamera()
{
    // A retry left pending would open the camera again after it was closed.
    m_cameraRetry.stop();
    if (m_captureSession)
        m_captureSession->close();
    m_captureSession.reset();
    if (m_captureButton)
        m_captureButton->setEnabled(false);
    if (m_captureView) {
        // The order matters: a QLabel holds either a pixmap or a text, so setting the empty pixmap
        // last would wipe the message.
        m_captureView->setPixmap(QPixmap());
        m_captureView->setText(QStringLiteral("No camera picture"));
    }
}

void TDCastingsController::loadCastings()
{
    TDProject *project = currentProject();
    if (!project || !project->story())
        return;
    project->loadCastings();
    // A name of spaces kept from before is no name either, so it is not saved again.
    for (const auto &character : project->story()->characters())
        if (!character->actor().isEmpty() && character->actor().trimmed().isEmpty())
            character->setActor(QString());
    fillCharacters();
}

// Null without a project or story and for an index out of range. The character still belongs to
// the story, so callers use the pointer at once and don't keep it.
TDCharacter *TDCastingsController::characterAt(int index) const
{
    TDProject *project = currentProject();
    if (!project || !project->story() || index < 0 || index >= int(project->story()->characters().size()))
        return nullptr;
    return project->story()->characters()[size_t(index)].get();
}

void TDCastingsController::fillCharacters()
{
    TDProject *project = currentProject();
    TDStory *story = project ? project->story() : nullptr;
    // Without a story the count is 0 and the grid ends up empty.
    const int count = story ? int(story->characters().size()) : 0;
    QVariantList content;
    for (int i = 0; i < count; ++i)
        content << story->characters()[size_t(i)]->name();
    // The names and the items below are both in the story's order, so an index from the view is
    // also an index for characterAt().
    m_collectionView->setContent(content);
    TDItemGrid::fill(m_collectionView, count, kCharacterItemSize, [story, project](QWidget *item, int index) {
        const TDCharacter &character = *story->characters()[size_t(index)];
        item->setObjectName(QStringLiteral("CharacterItem"));
        item->setAttribute(Qt::WA_StyledBackground);
        item->setStyleSheet(QStringLiteral("#CharacterItem { background: white; border-radius: 10px; }"));
        auto *layout = new QVBoxLayout(item);
        auto *art = new QLabel;
        art->setAlignment(Qt::AlignCenter);
        art->setPixmap(fitted(PictureLoader::read(character.imagePath()), QSize(200, 100)));
        bool placeholder = true;
        auto *photo = new QLabel;
        photo->setAlignment(Qt::AlignCenter);
        photo->setPixmap(fitted(photoOf(project, character, &placeholder), QSize(120, 90)));
        auto *name = new TDElidedLabel(character.name());
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto *actor = new TDElidedLabel(character.actor().isEmpty() ? QStringLiteral("Not cast yet")
                                                              : QStringLiteral("played by %1").arg(character.actor()));
        actor->setAlignment(Qt::AlignCenter);
        for (QWidget *w : {static_cast<QWidget *>(art), static_cast<QWidget *>(photo), static_cast<QWidget *>(name),
                           static_cast<QWidget *>(actor)}) {
            // Mouse presses pass through the labels to the item, so a click on the picture or the
            // name counts as a click on the character.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(w);
        }
    });
}

// Makes one attempt to open the chosen camera. On success the session stays in m_captureSession;
// on failure it is dropped, so that a null session means no camera, and another attempt may be
// scheduled.
bool TDCastingsController::initCamera()
{
    SystemLog::write(QStringLiteral("Init camera!"));
    ++m_cameraAttempts;
    if (!m_captureSession) {
        m_captureSession = std::make_unique<TDCameraPreview>();
        connect(m_captureSession.get(), &TDCameraPreview::frameArrived, this, &TDCastingsController::onFrame);
    }
    const std::optional<CaptureDevice> device = TDRecorder::chooseCamera(m_devices);
    QString error;
    if (device && m_captureSession->open(*device, kPhotoSize, &error)) {
        // A retry can succeed while the panel is already open. Nothing else would start the frames
        // then, as showCapturePanelForItemAtIndex() ran when there was no camera.
        if (m_inputPanel && m_inputPanel->isVisible())
            m_captureSession->startRunning();
        return true;
    }
    SystemLog::write(QStringLiteral("Init camera errur 1:%1").arg(device ? error : QStringLiteral("no camera")));
    m_captureSession.reset();
    // Bounded, and only while someone can use the camera.
    const bool inUse = m_shown || (m_inputPanel && m_inputPanel->isVisible());
    // The count already includes this attempt. With 20 retries, attempts 1 to 20 arm the timer and
    // the 21st does not: one first try plus twenty more, spread over at least ten seconds.
    if (inUse && m_cameraAttempts <= kCameraRetries)
        m_cameraRetry.start();
    return false;
}

bool TDCastingsController::hasCamera() const
{
    return m_captureSession && m_captureSession->isOpen();
}

bool TDCastingsController::isCameraRunning() const
{
    return hasCamera() && m_captureSession->isRunning();
}

void TDCastingsController::showCapturePanelForItemAtIndex(int index)
{
    TDCharacter *character = characterAt(index);
    if (!character)
        return;
    m_selected = index;
    // The panel is reused for each character, so everything it shows is set afresh from here on.
    m_artworkView->setPixmap(fitted(PictureLoader::read(character->imagePath()), m_artworkView->size()));
    m_characterLabel->setText(character->name());
    m_actorField->setText(character->actor());
    // Set directly as well, because textChanged is not emitted when the field already holds the
    // same text.
    m_actorLabel->setText(character->actor());
    // A still or a request left from an earlier opening must not end up with this character.
    m_capturedImage = QImage();
    m_toCapture = false;
    // A photo needs a picture to take: the button waits for the camera's first frame.
    m_captureButton->setEnabled(false);
    m_photoView->setPixmap(fitted(photoOf(currentProject(), *character, &m_photoIsPlaceholder), m_photoView->size()));

    const QRect item = m_collectionView->frameForItemAtIndex(index);
    // The panel is a window of its own, so the item's centre is converted from the view's
    // coordinates to the screen's.
    const QPoint start = m_collectionView->mapToGlobal(item.center());
    const QPoint centre = m_window->geometry().center();
    // Centred on the window but 50 pixels higher. For a window centred at (800, 500) the 507 x 458
    // panel gets its top left corner at (547, 221).
    const QRect target(QPoint(centre.x() - kPanelSize.width() / 2, centre.y() - 50 - kPanelSize.height() / 2), kPanelSize);
    m_inputPanel->setGeometry(QRect(start, QSize(1, 1)));
    TDModalSession::begin(m_inputPanel);
    m_inputPanel->setGeometry(target);
    m_actorField->setFocus();
    // A retry that is already waiting keeps its count; only when the attempts have run out or were
    // never begun does opening the panel start a new round.
    if (!hasCamera() && !m_cameraRetry.isActive()) {
        m_cameraAttempts = 0;
        initCamera();
    }
    // Needed for a camera that was open before the panel. If initCamera() has just started the
    // frames, this merely restarts the timer.
    if (hasCamera())
        m_captureSession->startRunning();
}

void TDCastingsController::onFrame(const QImage &frame)
{
    // Only the live picture is mirrored; the still below is taken from the frame as the camera
    // delivered it.
    m_captureView->setPixmap(QPixmap::fromImage(frame.mirrored(true, false)));
    m_captureButton->setEnabled(true);
    if (!m_toCapture)
        return;
    m_toCapture = false;
    // A deep copy, so the still has pixels of its own and doesn't share the frame's.
    m_capturedImage = frame.copy();
    m_photoIsPlaceholder = false;
    m_photoView->setPixmap(fitted(m_capturedImage, m_photoView->size()));
    // Done was pressed before this frame came. m_toCapture is already false, so this time
    // inputPanelDone() stores the photo instead of waiting.
    if (m_doneAfterCapture.isActive()) {
        m_doneAfterCapture.stop();
        inputPanelDone();
    }
}

void TDCastingsController::inputPanelCapture()
{
    // Only leaves a request; onFrame() takes the next frame as the still. Asking again replaces
    // the earlier still when that frame arrives.
    if (hasCamera())
        m_toCapture = true;
    // The name is what comes next: "Take photo", type, Return.
    m_actorField->setFocus(Qt::OtherFocusReason);
}

void TDCastingsController::inputPanelDone()
{
    // Done right after Take photo keeps the photo: the still is the camera's next frame.
    if (m_toCapture && hasCamera()) {
        // Pressing Done again while waiting doesn't extend the wait: the limit runs from the first
        // press.
        if (!m_doneAfterCapture.isActive())
            m_doneAfterCapture.start();
        return;
    }
    m_doneAfterCapture.stop();
    // If the character is no longer there, nothing is stored, but the panel still closes.
    if (TDCharacter *character = characterAt(m_selected)) {
        // Spaces alone are no name: the character stays uncast.
        character->setActor(m_actorLabel->text().trimmed());
        TDProject *project = currentProject();
        const QString path = project->photoPathForCharacter(*character);
        // A new still is written to disk first, and its path is recorded only after the write
        // succeeded. Without a new still, a photo already on disk has its path recorded, and a
        // placeholder leaves the character's path alone.
        if (!m_capturedImage.isNull()) {
            QString error;
            if (path.isEmpty()) {
                error = QStringLiteral("The character's name cannot name a file.");
            } else if (writePhoto(m_capturedImage, path, &error)) {
                character->setPhotoPath(path);
            }
            if (!error.isEmpty()) {
                character->setPhotoPath(QString());
            }
            // Reported on success too, with the outcome as a flag. An empty path can't identify
            // the photo, so the character's name takes its place.
            SaveFailureAlert::report(m_alerts, error.isEmpty(), path.isEmpty() ? character->name() : path,
                                     QStringLiteral("The photo could not be saved."), error,
                                     QStringLiteral("The photo as saved before is kept."));
        } else if (!m_photoIsPlaceholder && !path.isEmpty()) {
            // The photo shown is the project's own file, already in place.
            character->setPhotoPath(path);
        }
    }
    // Must come after the photo is written, because hiding the panel clears the still.
    hideInputPanel();
    fillCharacters();
    if (TDProject *project = currentProject())
        SaveFailureAlert::saveCastings(m_alerts, *project);
}

void TDCastingsController::inputPanelCancel()
{
    // Name and photo reach the character only in inputPanelDone(), so closing the panel is enough
    // to drop them.
    hideInputPanel();
}

void TDCastingsController::hideInputPanel()
{
    // Otherwise a wait begun by Done would run out after Cancel and store the name after all.
    m_doneAfterCapture.stop();
    m_window->setIsDisabled(false);
    // The camera remains open, so the next character's panel can show a picture without opening
    // the device again.
    if (m_captureSession)
        m_captureSession->stopRunning();
    TDModalSession::end(m_inputPanel);
    m_capturedImage = QImage();
    m_toCapture = false;
    m_window->raise();
    m_window->activateWindow();
}

void TDCastingsController::next()
{
    TDShellWindow *record = TandrelAppState::shared().recordController();
    if (!record)
        return;
    if (m_captureSession)
        SystemLog::write(QStringLiteral("Close camera!"));
    // Released before the next window shows, since a device still held here could be busy for it.
    closeCamera();
    // The next window appears before this one closes, so there is no moment without a window,
    // which Qt by default takes as the time to quit.
    record->showWindow();
    closeWindow();
}

void TDCastingsController::closeProject()
{
    // The user is asked first; the closing itself is left to the delegate, and without one a yes
    // has no effect.
    if (CloseProjectQuestion::ask(m_alerts) && m_delegate)
        m_delegate->closeProject(this);
}

void TDCastingsController::help()
{
    TDHelp::open(QStringLiteral("Choose your role"), m_alerts);
}
