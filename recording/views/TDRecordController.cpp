/*
 * Builds the full-screen window in which a story's pages are recorded and played back, and steers
 * its switch between the two modes. Selecting a row in the page list leads through updateScene(),
 * which hands the page to the record view or the player view depending on the mode and on whether
 * the page has a take. A recording runs from the button through the countdown to startRecord(),
 * and stopRecord() waits for the recorder before it saves the face profile and turns to play mode.
 * The project is asked of the delegate at each use, and may be null. Leaving the window goes
 * through cleanUp(), which drops a running take's flag, so a take has to be stopped first.
 */
#include "recording/views/TDRecordController.h"

#include "platform/AppPaths.h"
#include "platform/BundleImage.h"
#include "platform/SystemLog.h"
#include "project/CloseProjectQuestion.h"
#include "project/SaveFailureAlert.h"
#include "project/TDProject.h"
#include "project/views/TDButtonHoverCell.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDColorView.h"
#include "project/views/TDElidedLabel.h"
#include "project/views/TDTimeSlider.h"
#include "recording/WindowBackground.h"
#include "recording/views/TDTextView.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDRecordScene.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <chrono>

namespace {

constexpr int kMargin = 24;
constexpr int kTopBar = 100;
constexpr int kListWidth = 220;
// The side column holds the page text: the text view keeps a line whole while it is at most
// the view's width less 100 points wide in 18-point type, and a page's line runs to about 370.
constexpr int kSideWidth = 480;
constexpr int kPreviewWidth = 220;
// Used both for the height of the whole list and for placing each row: row 3 starts at y = 192,
// and 20 pages make a list 1280 high.
constexpr int kItemHeight = 64;
constexpr int kModeButtonWidth = 160;
constexpr int kModeButtonHeight = 48;
constexpr int kRoundButton = 64;
// Reserved under the page in both text layouts. The controls themselves are 6 less high, which
// leaves the gap between them and the page.
constexpr int kControlsHeight = 76;
// Three lines of the page's text in 15-point type, under the page where it goes there.
constexpr int kTextBelowHeight = 96;
// Room at the right of the text when it lies under the page. The gaps and the sentence button use
// 12 + 48 + 8 = 68 of it, which leaves 82 for the rate button.
constexpr int kTextButtonsWidth = 150;
constexpr int kHighlightFadeMs = 2000;
// A take is finished at the recorder's next turn; this bounds the wait for a stalled one.
constexpr auto kTakeCloseTimeout = std::chrono::seconds(30);

// The last rule is needed because of the order: the focus rule comes after hover and checked with
// equal weight, so its pale background would win there and lie under their white text.
const char kButtonStyle[] =
    "QPushButton { background: white; color: #3a6ec8; border: 2px solid #3a6ec8; border-radius: 16px;"
    " padding: 4px 16px; font: bold 15px 'DejaVu Sans'; }"
    "QPushButton:hover { background: #3a6ec8; color: white; }"
    "QPushButton:checked { background: #3a6ec8; color: white; }"
    "QPushButton:focus { border-color: #1d3f80; background: #e4ecfa; }"
    "QPushButton:focus:hover, QPushButton:focus:checked { background: #3a6ec8; }";

// Icon and button share one fixed size, so the picture fills the button and layOut() only has to
// move it. The parent owns the button.
TDButtonHoverCell *imageButton(QWidget *parent, QSize size)
{
    auto *button = new TDButtonHoverCell(parent);
    button->setIconSize(size);
    button->setFixedSize(size);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                         "QPushButton:focus { border: 3px solid #1d3f80; border-radius: 12px; }"));
    // Reached with Tab like the text buttons, so a page can be recorded without a pointer.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QPushButton *textButton(QWidget *parent, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    // Reached with Tab, so the keyboard gets to Back and Next; a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    // layOut() lines up the window buttons and Next by their widths, so the size has to follow the
    // text before the first layout.
    button->adjustSize();
    return button;
}

void setImages(TDButtonHoverCell *button, const QString &image, const QString &alternate)
{
    button->setImage(BundleImage::icon(image));
    button->setAlternateImage(BundleImage::icon(alternate));
    button->reset();
}

// Scales an image into the box with its proportions kept: 400 x 200 in a box of 120 x 80 becomes
// 120 x 60. A null image or an empty box gives a null pixmap, which clears the label it is set on.
QPixmap fitted(const QImage &image, QSize box)
{
    if (image.isNull() || box.isEmpty())
        return QPixmap();
    return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}

TDRecordController::TDRecordController(Alerts &alerts, TDRecordControllerDelegate *delegate,
                                       TDRecordView::RecorderFactory recorderFactory,
                                       TDPlayerView::PlayerFactory playerFactory, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_alerts(alerts)
    , m_delegate(delegate)
{
    setWindowTitle(tr("Record"));
    setObjectName(QStringLiteral("RecordWindow"));
    // The default factory asks the delegate about quality when it is called, not now, so a later
    // change of that choice counts for a recorder made after it. Without a delegate the quality is
    // not high.
    if (!recorderFactory) {
        recorderFactory = [this] {
            return std::make_unique<TDRecorder>(m_delegate && m_delegate->recordsHighQuality(),
                                                TDRecorder::Devices::system(), &m_alerts);
        };
    }
    // Every child view has to exist before the geometry is set, as layOut() uses them without null
    // checks.
    buildViews(std::move(recorderFactory), std::move(playerFactory));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    // A hidden window gets its resize only when shown; it is laid out and painted now.
    layOut();
    windowDidResize();
    // However the program comes to end, a take is finished first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TDRecordController::applicationWillTerminate);
    // No page is shown yet. Both sets of controls stay hidden until windowDidBecomeKey() first
    // finds a story and updateMode() shows one of them.
    m_projectLabel->clear();
    m_recordControls->hide();
    m_playControls->hide();
    m_restoreSceneIndex = 0;
}

TDRecordController::~TDRecordController()
{
    // Runs while the child views are still alive; QWidget's own destructor deletes them only
    // afterwards.
    cleanUp();
}

void TDRecordController::buildViews(TDRecordView::RecorderFactory recorderFactory,
                                    TDPlayerView::PlayerFactory playerFactory)
{
    m_backgroundView = new QLabel(this);
    m_titleImageView = new QLabel(this);
    m_titleImageView->setAlignment(Qt::AlignCenter);
    m_projectLabel = new TDElidedLabel(QString(), this);
    m_projectLabel->setStyleSheet(QStringLiteral("color: #1d3f7a; font: bold 20px 'DejaVu Sans';"));

    m_scenesScroll = new QScrollArea(this);
    m_scenesScroll->setFrameShape(QFrame::NoFrame);
    m_scenesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scenesScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Made without a parent because the scroll area takes ownership in setWidget().
    m_scenesView = new TDCollectionView;
    m_scenesScroll->setWidget(m_scenesView);
    // A child of the list and not of the window, so it scrolls with the rows and can take a row's
    // rectangle as it is.
    m_highlightView = new TDColorView(m_scenesView);
    m_highlightView->setColor(palette().color(QPalette::Highlight));
    m_highlightView->hide();
    // The handler reaches views that are created further down, so nothing may be selected in the
    // list before this method has ended.
    connect(m_scenesView, &TDCollectionView::selectionChanged, this, [this] { sceneSelectionChanged(); });

    m_recordView = new TDRecordView(this, nullptr, std::move(recorderFactory));
    m_recordView->setHighQualitySource([this] { return m_delegate && m_delegate->recordsHighQuality(); });
    m_playerView = new TDPlayerView(this, nullptr, std::move(playerFactory));
    m_playerView->setAlerts(&m_alerts);
    m_countDownView = new TDCountDownView(this);
    // The countdown reports back to this window, where startRecord() takes over.
    m_countDownView->setDelegate(this);
    m_countDownView->hide();
    m_previewView = new QWidget(this);
    m_previewView->setObjectName(QStringLiteral("CameraPreview"));
    m_recordView->setPreviewView(m_previewView);

    m_recordModeButton = imageButton(this, QSize(kModeButtonWidth, kModeButtonHeight));
    m_playModeButton = imageButton(this, QSize(kModeButtonWidth, kModeButtonHeight));
    // The picture buttons' names, for screen readers (and tests that look at the screen).
    m_recordModeButton->setAccessibleName(tr("Record mode"));
    m_playModeButton->setAccessibleName(tr("Play mode"));
    // The button is passed as the sender on purpose: a sender tells updateScene() that the user
    // asked for record mode, so a page that already has a take stays there to be recorded again.
    connect(m_recordModeButton, &QPushButton::clicked, this, [this] { recordMode(m_recordModeButton); });
    connect(m_playModeButton, &QPushButton::clicked, this, [this] { playMode(m_playModeButton); });

    m_recordControls = new QWidget(this);
    m_recordButton = imageButton(m_recordControls, QSize(kRoundButton, kRoundButton));
    m_recordButton->setAccessibleName(tr("Record"));
    setRecordButtonImages(QStringLiteral("recordoff"), QStringLiteral("recordon"));
    connect(m_recordButton, &QPushButton::clicked, this, &TDRecordController::record);

    m_playControls = new QWidget(this);
    m_playPauseButton = imageButton(m_playControls, QSize(kRoundButton, kRoundButton));
    m_stopButton = imageButton(m_playControls, QSize(kRoundButton, kRoundButton));
    m_playPauseButton->setAccessibleName(tr("Play"));
    m_stopButton->setAccessibleName(tr("Stop"));
    setImages(m_stopButton, QStringLiteral("stopoff"), QStringLiteral("stopon"));
    m_progressSlider = new TDTimeSlider(m_playControls);
    m_progressLabel = new QLabel(QStringLiteral("00:00:00"), m_playControls);
    m_progressLabel->setStyleSheet(QStringLiteral("color: #1d3f7a; font: bold 16px 'DejaVu Sans Mono';"));
    // From here on the player view works these controls itself; this window only places them and
    // shows or hides them with the mode.
    m_playerView->setProgressSlider(m_progressSlider);
    m_playerView->setPlayPauseButton(m_playPauseButton);
    m_playerView->setStopButton(m_stopButton);
    m_playerView->setProgressLabel(m_progressLabel);

    m_sceneCharacterImageView = new QLabel(this);
    m_sceneCharacterImageView->setAlignment(Qt::AlignCenter);
    m_textView = new TDTextView(this);
    m_sentenceButton = imageButton(this, QSize(48, 48));
    m_sentenceButton->setAccessibleName(tr("Read aloud"));
    m_textView->setPlayButton(m_sentenceButton);
    connect(m_sentenceButton, &QPushButton::clicked, m_textView, &TDTextView::playSound);
    m_rateButton = textButton(this, tr("Slow"));
    m_rateButton->setCheckable(true);
    m_textView->setRateButton(m_rateButton);
    // Connected to toggled and not to clicked, so the rate also follows when the button's checked
    // state is set from code.
    connect(m_rateButton, &QPushButton::toggled, m_textView, &TDTextView::changeRate);

    m_backButton = textButton(this, tr("Back"));
    m_nextButton = textButton(this, tr("Next"));
    m_nextButton->setDefault(true);
    m_helpButton = textButton(this, tr("Help"));
    m_closeProjectButton = textButton(this, tr("Close Project"));
    m_minimizeButton = textButton(this, QStringLiteral("\u2013"));
    m_closeButton = textButton(this, QStringLiteral("\u00d7"));
    connect(m_backButton, &QPushButton::clicked, this, &TDRecordController::back);
    connect(m_nextButton, &QPushButton::clicked, this, &TDRecordController::next);
    connect(m_helpButton, &QPushButton::clicked, this, &TDRecordController::help);
    connect(m_closeProjectButton, &QPushButton::clicked, this, &TDRecordController::closeProject);
    connect(m_minimizeButton, &QPushButton::clicked, this, &TDRecordController::minimize);
    connect(m_closeButton, &QPushButton::clicked, this, &TDRecordController::close);
}

// Places everything by hand from the window's present size, so it can be run again at any time:
// after a resize, and after the page list was rebuilt. Sizes that could fall below zero in a small
// window are held at zero.
void TDRecordController::layOut()
{
    const int w = width(), h = height();
    m_backgroundView->setGeometry(rect());

    m_titleImageView->setGeometry(kMargin, 10, 120, 80);
    m_projectLabel->setGeometry(kMargin + 136, 10, std::max(0, w / 2 - 160), 80);
    // The buttons are set from the right edge inwards, each by its own width with a gap of 10, so
    // Close stands outermost and Help innermost.
    int x = w - kMargin;
    for (QPushButton *button : {m_closeButton, m_minimizeButton, m_closeProjectButton, m_helpButton}) {
        x -= button->width();
        button->move(x, 34);
        x -= 10;
    }

    const int top = kTopBar + 10, bottomBar = 70;
    m_scenesScroll->setGeometry(kMargin, top, kListWidth, std::max(0, h - top - bottomBar - 10));
    // The height is at least 1, so the list does not collapse to nothing when there is no project
    // or the story has no pages.
    m_scenesView->resize(kListWidth - 4, std::max<int>(kItemHeight * int(m_scenesView->content().size()), 1));
    for (int i = 0; i < int(m_scenesView->content().size()); ++i)
        if (QWidget *item = m_scenesView->itemViewAtIndex(i))
            item->setGeometry(0, i * kItemHeight, m_scenesView->width(), kItemHeight);

    // The page takes the largest 4:3 that fits. With the text in a column beside it, a small
    // screen leaves the page hardly bigger than the camera's preview; there the text goes under
    // the page across the window and the side column keeps only the pictures.
    const int centreX = kMargin + kListWidth + kMargin;
    // Worked through for 1920 x 1080: centreX is 268, pageTop 168 and pageRoom 766. Beside the
    // text the page has a width of 1124, enough for a height of 843, so the room limits it to 766.
    // With the text below, only 766 - 96 = 670 is left, so the text stays beside and the page
    // becomes 1021 x 766.
    const int pageTop = top + kModeButtonHeight + 10;
    const int pageRoom = h - pageTop - bottomBar - kControlsHeight;
    auto pageHeight = [](int width, int room) { return std::max(0, std::min(width * 3 / 4, room)); };
    const int besideH = pageHeight(w - kMargin - kSideWidth - kMargin - centreX, pageRoom);
    const int belowH = pageHeight(w - kMargin - kPreviewWidth - kMargin - centreX, pageRoom - kTextBelowHeight);
    // For 1280 x 800 the choice turns: beside the text the width of 484 allows a height of 363,
    // while below it the room allows 390, so the page becomes 520 x 390. On a tie the text stays
    // beside the page.
    const bool textBelow = belowH > besideH;
    const int sideWidth = textBelow ? kPreviewWidth : kSideWidth;
    const int sideX = w - kMargin - sideWidth;
    const int centreW = std::max(0, sideX - kMargin - centreX);
    const int pageH = textBelow ? belowH : besideH;
    const int pageW = pageH * 4 / 3;
    // Centred in the width left between the list and the side column. In the 1280 x 800 case
    // centreW is 744, so the page starts at x = 268 + (744 - 520) / 2 = 380.
    const QRect page(centreX + (centreW - pageW) / 2, pageTop, pageW, pageH);

    m_sceneCharacterImageView->setGeometry(sideX, top, sideWidth, 120);
    // The preview keeps its size of 220 x 165 in both layouts. It fills the narrow side column and
    // is centred in the wide one, 130 in from each side.
    const QRect preview(sideX + (sideWidth - kPreviewWidth) / 2, top + 130, kPreviewWidth, kPreviewWidth * 3 / 4);
    m_previewView->setGeometry(preview);
    if (textBelow) {
        // The sentence and rate buttons stay by the text they read, at its right.
        const int textTop = page.y() + page.height() + kControlsHeight;
        const int textH = std::max(0, h - bottomBar - 4 - textTop);
        const int textRight = w - kMargin - kTextButtonsWidth;
        m_textView->setGeometry(centreX, textTop, std::max(0, textRight - centreX), textH);
        m_sentenceButton->move(textRight + 12, textTop + (textH - 48) / 2);
        m_rateButton->move(textRight + 12 + 48 + 8, textTop + (textH - m_rateButton->height()) / 2);
    } else {
        const int textTop = preview.y() + preview.height() + 12;
        // Keeps a strip of 64 above the bottom bar for the sentence and rate buttons, which stand
        // side by side under the text here.
        const int textBottom = h - bottomBar - 64;
        m_textView->setGeometry(sideX, textTop, sideWidth, std::max(0, textBottom - textTop));
        m_sentenceButton->move(sideX + sideWidth / 2 - 60, textBottom + 8);
        m_rateButton->move(sideX + sideWidth / 2 + 4, textBottom + 16);
    }

    m_recordModeButton->move(centreX + centreW / 2 - kModeButtonWidth - 6, top);
    m_playModeButton->move(centreX + centreW / 2 + 6, top);
    // Both modes' views and the countdown share one rectangle, so a change of mode does not move
    // the picture and the countdown covers it exactly.
    m_recordView->setGeometry(page);
    m_playerView->setGeometry(page);
    m_countDownView->setGeometry(page);

    const QRect controls(page.x(), page.bottom() + 6, page.width(), kControlsHeight - 6);
    m_recordControls->setGeometry(controls);
    m_recordButton->move((controls.width() - kRoundButton) / 2, 2);
    m_playControls->setGeometry(controls);
    m_playPauseButton->move(0, 2);
    m_stopButton->move(kRoundButton + 8, 2);
    const int sliderX = 2 * kRoundButton + 24, labelW = 100;
    // The slider takes what the two round buttons and the time label leave: in controls 520 wide
    // that is 520 - 152 - 100 - 12 = 256.
    m_progressSlider->setGeometry(sliderX, 22, std::max(0, controls.width() - sliderX - labelW - 12), 24);
    m_progressLabel->setGeometry(controls.width() - labelW, 20, labelW, 28);

    m_backButton->move(kMargin, h - bottomBar + 14);
    m_nextButton->move(w - kMargin - m_nextButton->width(), h - bottomBar + 14);
    m_backgroundView->lower();
}

// Takes the screen's free area again at each showing, as it may have changed since the last one.
// Showing the window also fills the page list, through showEvent().
void TDRecordController::showWindow()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    show();
    raise();
    activateWindow();
}

TDProject *TDRecordController::currentProject() const
{
    return m_delegate ? m_delegate->recordedProject() : nullptr;
}

// The page of the lowest selected index, or null without a project, a story or a selection. The
// range check covers a selection that does not fit the present story. The page belongs to the
// story, so the pointer must not outlive it.
TDRecordScene *TDRecordController::selectedScene() const
{
    const TDProject *project = currentProject();
    const TDStory *story = project ? project->story() : nullptr;
    const std::set<int> selection = m_scenesView->selectionIndexes();
    if (!story || selection.empty())
        return nullptr;
    const int index = *selection.begin();
    if (index < 0 || index >= int(story->scenes().size()))
        return nullptr;
    return story->scenes()[size_t(index)].get();
}

// Searches all descendants of a row. A widget without the property reads as tag 0, so a tag used
// here has to differ from 0. A null row gives null, which lets callers pass on what
// itemViewAtIndex() returned.
QWidget *TDRecordController::viewWithTag(QWidget *itemView, int tag)
{
    if (!itemView)
        return nullptr;
    for (QWidget *child : itemView->findChildren<QWidget *>())
        if (child->property("tag").toInt() == tag)
            return child;
    return nullptr;
}

// ---- Window events ----

void TDRecordController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Has to come before the background is painted, because the picture is made in the size that
    // the layout gives the background view.
    layOut();
    windowDidResize();
}

void TDRecordController::windowDidResize()
{
    const QImage background = WindowBackground::paint(m_backgroundView->size());
    // When no picture could be made the former one stays.
    if (!background.isNull())
        m_backgroundView->setPixmap(QPixmap::fromImage(background));
}

bool TDRecordController::event(QEvent *event)
{
    // The activation is only noticed here and still goes on to QWidget.
    if (event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return QWidget::event(event);
}

void TDRecordController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Not every window system activates a window that is shown; the page list must be there.
    windowDidBecomeKey();
}

void TDRecordController::closeEvent(QCloseEvent *event)
{
    // The window manager's close asks to quit, as the window's own close button does. The
    // program's own close is let through: it is the quit a Quit answer started, closing every
    // window, and refusing it would ask again for ever.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // This is the class's own close(), which asks the delegate to end the program, and not
    // QWidget::close(), so it brings no further close event.
    close();
}

// Runs at each activation and each showing, often twice in a row. The project's name, thumbnail
// and folders are refreshed every time; the mode, the list and the selection are set up once per
// showing, guarded by m_shown. Without a story the guard stays down, so a later activation can
// still do it.
void TDRecordController::windowDidBecomeKey()
{
    TDProject *project = currentProject();
    TDStory *story = project ? project->story() : nullptr;
    m_projectLabel->setText(project ? tr("Project name: %1").arg(project->name()) : QString());
    m_titleImageView->setPixmap(fitted(story ? story->thumbnail() : QImage(), m_titleImageView->size()));
    if (project) {
        m_recordView->setThumbnailsFolder(project->thumbnailsPath());
        m_playerView->setThumbnailsFolder(project->thumbnailsPath());
    }
    if (!m_shown && story) {
        m_shown = true;
        // Each showing starts in record mode, and the mode is set before a page is selected:
        // updateScene() then turns to play mode by itself if that page has a take.
        m_mode = RecordMode;
        updateMode();
        rebuildPageList();
        // The keys start on the pages, not on the first button.
        m_scenesView->setFocus(Qt::OtherFocusReason);
        const int pages = int(story->scenes().size());
        // The remembered page may belong to a longer story: index 5 with 3 pages falls back to the
        // first page, with the list scrolled to its top.
        if (m_restoreSceneIndex >= 0 && m_restoreSceneIndex < pages) {
            m_scenesView->setSelectionIndexes({m_restoreSceneIndex});
        } else {
            m_scenesScroll->verticalScrollBar()->setValue(0);
            m_scenesView->setSelectionIndexes({0});
        }
    }
    // While a recording runs the list stays off, whatever the window's activations.
    m_scenesView->setEnabled(!m_recording);
}

void TDRecordController::windowWillClose()
{
    // Makes the next showing build the list anew and select the remembered page.
    m_shown = false;
}

// The window is hidden and not destroyed, so showWindow() can bring it back.
void TDRecordController::closeWindow()
{
    windowWillClose();
    hide();
}

// ---- The page list ----

void TDRecordController::rebuildPageList()
{
    // A copy, because deleting a row changes the list's own children while the loop runs.
    const QObjectList children = m_scenesView->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        // Compares the exact class: the rows are plain QWidgets and go, while the highlight view,
        // a child of the same list, has to survive. A row changed to a derived class with its own
        // meta-object would no longer be removed here.
        if (widget && widget->metaObject() == &QWidget::staticMetaObject)
            delete widget;
    }
    m_scenesView->setContent({});
    const TDProject *project = currentProject();
    const TDStory *story = project ? project->story() : nullptr;
    QVariantList content;
    if (story) {
        for (size_t i = 0; i < story->scenes().size(); ++i) {
            const TDRecordScene &page = *story->scenes()[i];
            // The content holds only the page's index; its texts live in the row widget built
            // here, so a changed title shows after the next rebuild.
            content << QVariant::fromValue(int(i));
            auto *item = new QWidget(m_scenesView);
            auto *label = new QLabel(tr("Page %1").arg(i + 1), item);
            // The tags are how updateHighlight() and stopRecord() find these labels again, as no
            // pointers to them are kept.
            label->setProperty("tag", kPageLabelTag);
            label->setStyleSheet(QStringLiteral("font: bold 17px 'DejaVu Sans';"));
            label->setGeometry(14, 8, kListWidth - 70, 24);
            auto *character = new QLabel(page.title(), item);
            character->setProperty("tag", kCharacterLabelTag);
            character->setStyleSheet(QStringLiteral("font: 14px 'DejaVu Sans';"));
            character->setGeometry(14, 32, kListWidth - 70, 22);
            auto *mark = new QLabel(QStringLiteral("\u2714"), item);
            mark->setProperty("tag", kRecordedMarkTag);
            mark->setToolTip(tr("Recorded"));
            mark->setStyleSheet(QStringLiteral("color: #2e9d4a; font: bold 24px 'DejaVu Sans';"));
            mark->setGeometry(kListWidth - 50, 16, 32, 32);
            // The mark is made for unrecorded pages too, so stopRecord() only has to show it.
            // Being hidden explicitly, it stays hidden when its row is shown.
            mark->setVisible(page.isRecorded());
            // A child added to a parent that is already visible stays hidden until it is shown.
            item->show();
        }
    }
    m_scenesView->setContent(content);
    // Hidden so that the next selection fades it in afresh, and lowered so that it lies behind the
    // rows' texts. The layout that follows gives the new rows their places.
    m_highlightView->hide();
    m_highlightView->lower();
    layOut();
}

void TDRecordController::sceneSelectionChanged()
{
    updateHighlight();
    // The null sender means the user chose a page and not a mode, so updateScene() is free to pick
    // the mode that suits the page.
    updateScene(nullptr);
}

void TDRecordController::updateHighlight()
{
    const std::set<int> selection = m_scenesView->selectionIndexes();
    const int index = selection.empty() ? -1 : *selection.begin();
    const QColor normal = palette().color(QPalette::WindowText);
    for (int i = 0; i < int(m_scenesView->content().size()); ++i) {
        QWidget *item = m_scenesView->itemViewAtIndex(i);
        for (int tag : {kPageLabelTag, kCharacterLabelTag}) {
            if (auto *label = qobject_cast<QLabel *>(viewWithTag(item, tag))) {
                // The label's style sheet sets only the font, so the text colour can come from the
                // palette: white on the highlight, the window's normal colour elsewhere.
                QPalette colours = label->palette();
                colours.setColor(QPalette::WindowText, i == index ? QColor(Qt::white) : normal);
                label->setPalette(colours);
            }
        }
    }
    if (index < 0) {
        m_highlightView->hide();
        return;
    }
    const QRect frame = m_scenesView->frameForItemAtIndex(index);
    // Only a highlight that was hidden fades in; between rows it jumps at once. The new effect
    // replaces and deletes an earlier one, and the animation deletes itself when done. Being
    // linear over 2000 ms, it reaches an opacity of 0.25 after half a second.
    if (m_highlightView->isHidden()) {
        m_highlightView->setGeometry(frame);
        auto *effect = new QGraphicsOpacityEffect(m_highlightView);
        effect->setOpacity(0);
        m_highlightView->setGraphicsEffect(effect);
        m_highlightView->show();
        auto *fade = new QPropertyAnimation(effect, "opacity", m_highlightView);
        fade->setDuration(kHighlightFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::Linear);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_highlightView->setGeometry(frame);
    }
    // The centre with a margin of half the row's height brings the whole row into view: 32 above
    // and below for a row of 64.
    m_scenesScroll->ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2);
}

// ---- Pages and modes ----

void TDRecordController::updateScene(QObject *sender)
{
    TDRecordScene *page = selectedScene();
    TDProject *project = currentProject();
    // Set before either view gets the page, so that the profile's file is known by the time they
    // use it.
    if (page && project)
        page->faceProfile().setFilePath(project->faceProfilePathForScene(*page));
    m_sceneCharacterImageView->setPixmap(
        fitted(page ? QImage(page->imagePath()) : QImage(), m_sceneCharacterImageView->size()));
    m_textView->setScene(page);
    m_textView->setText(page ? page->content() : QString());

    if (!page) {
        if (m_mode == RecordMode)
            m_recordView->setScene(nullptr);
        return;
    }
    const bool recorded = page->isRecorded();
    if (m_mode == RecordMode && recorded && !sender) {
        m_mode = PlayMode;
        // updateMode() takes the page away from the view that goes out of use, so it has to run
        // before the new page is set.
        updateMode();
        m_playerView->stop();
        m_playerView->setScene(page);
    } else if (m_mode == RecordMode) {
        showPage(page);
    } else if (recorded) {
        m_playerView->stop();
        m_playerView->setScene(page);
    } else {
        m_mode = RecordMode;
        updateMode();
        showPage(page);
    }
}

void TDRecordController::showPage(TDRecordScene *page)
{
    // The page is exchanged only while the animation stands still, and the animation starts again
    // with the new page.
    m_recordView->stopAnimation();
    m_recordView->setScene(page);
    m_recordView->startAnimation();
}

void TDRecordController::recordMode(QObject *sender)
{
    if (m_mode == RecordMode)
        return;
    m_mode = RecordMode;
    // Reads m_mode, which must therefore be set first. It leaves the view it turns to without a
    // page, and updateScene() then supplies one.
    updateMode();
    updateScene(sender);
}

// Does nothing for a page without a take, so the button cannot lead to an empty player.
// stopRecord() comes here as well, once a take is saved.
void TDRecordController::playMode(QObject *sender)
{
    const TDRecordScene *page = selectedScene();
    if (m_mode == PlayMode || !page || !page->isRecorded())
        return;
    m_mode = PlayMode;
    updateMode();
    updateScene(sender);
}

// Brings buttons, controls and views in line with m_mode. It sets no page, so a caller has to
// follow it with updateScene() or a selection.
void TDRecordController::updateMode()
{
    const bool play = m_mode == PlayMode;
    m_playModeImage = play ? QStringLiteral("playbackmodeon") : QStringLiteral("playbackmodeoff");
    m_recordModeImage = play ? QStringLiteral("recordmodeoff") : QStringLiteral("recordmodeon");
    m_playModeButton->setImage(BundleImage::icon(m_playModeImage));
    m_recordModeButton->setImage(BundleImage::icon(m_recordModeImage));
    // Keys on the controls that go away come back to the pages, not to whatever Tab finds next.
    QWidget *focus = QApplication::focusWidget();
    // Asked before the controls are hidden, because Qt moves the focus away from a widget that
    // hides.
    const bool focusLeaves = focus && (play ? m_recordControls : m_playControls)->isAncestorOf(focus);
    m_playControls->setVisible(play);
    m_recordControls->setVisible(!play);
    if (focusLeaves)
        m_scenesView->setFocus(Qt::OtherFocusReason);
    // The record view is stopped before it is hidden and before its page is taken away.
    if (play)
        m_recordView->stop();
    else
        m_recordView->start();
    m_playerView->setVisible(play);
    m_recordView->setVisible(!play);
    if (play)
        m_recordView->setScene(nullptr);
    else
        m_playerView->setScene(nullptr);
    m_playerView->setActivie(play);
}

// ---- Recording ----

bool TDRecordController::isCountingDown() const
{
    // Both parts are needed: the flag goes down as soon as startRecord() takes over, and the view
    // is hidden when the countdown is called off.
    return m_countDownPending && !m_countDownView->isHidden();
}

// One button both starts and stops. Presses without a page or during the countdown are ignored, so
// a second countdown cannot start over the first.
void TDRecordController::record()
{
    if (!selectedScene() || !m_countDownView->isHidden())
        return;
    if (m_recording) {
        stopRecord();
        return;
    }
    // The keyframes go only once the recorder has taken the new take, so a refused take
    // leaves the page as it was.
    startCountDown();
}

void TDRecordController::startCountDown()
{
    // Raised before the countdown starts, as startRecord() does nothing without it.
    m_countDownPending = true;
    m_countDownView->raise();
    m_countDownView->start();
}

void TDRecordController::startRecord()
{
    // A countdown called off when the window was cleaned up starts nothing.
    if (!m_countDownPending)
        return;
    m_countDownPending = false;
    TDRecordScene *page = selectedScene();
    TDProject *project = currentProject();
    // Checked again because the page list is still enabled during the countdown: the page or the
    // mode may have changed since the button was pressed.
    if (!page || !project || m_mode != RecordMode)
        return;

    // Locks the list for the whole take. stopRecord() asks for the selected page again and relies
    // on it being the one recorded.
    m_scenesView->setEnabled(false);
    setRecordButtonImages(QStringLiteral("stopoff"), QStringLiteral("stopon"));
    TDSceneFaceProfile &profile = page->faceProfile();
    // The faces of the former take are kept aside so that a refused start can put them back; the
    // new take begins with none.
    const QList<TDFace> previousFaces = profile.faces();
    profile.clearFaces();
    profile.setFilePath(project->faceProfilePathForScene(*page));
    page->reset();
    QString error;
    if (!m_recordView->startCapture(project->recordPathForScene(*page), &error)) {
        profile.setFaces(previousFaces);
        refuseRecording(error);
        return;
    }
    profile.setAnimations({});
    // Set only once the capture has started, so a refused take leaves nothing for stopRecord() to
    // stop.
    m_recording = true;
    SystemLog::write(QStringLiteral("Recording Started"));
}

// Button and list are put back before the alert, which blocks until it is answered. An empty
// reason is replaced by a general text about the camera and microphone.
void TDRecordController::refuseRecording(const QString &reason)
{
    SystemLog::write(QStringLiteral("Recording refused: %1").arg(reason));
    setRecordButtonImages(QStringLiteral("recordoff"), QStringLiteral("recordon"));
    m_scenesView->setEnabled(true);
    Alerts::Alert alert;
    alert.messageText = tr("The page could not be recorded.");
    alert.defaultButton = tr("OK");
    alert.informativeText = reason.isEmpty() ? tr("The camera or the microphone is not ready.") : reason;
    m_alerts.runModal(alert);
}

// Ends the take, and returns only when the recorder is done with it or a wait has run out. back(),
// next(), closeProject() and the program's end call it before cleanUp() for that reason.
void TDRecordController::stopRecord()
{
    TDRecorder *recorder = m_recordView->recorder();
    // Remembered now, since turning to play mode hides the record button and moves the focus.
    const bool keysOnRecord = m_recordButton->hasFocus();
    // A request its thread has not taken up yet cannot be stopped; it is taken at the next turn.
    waitWhileIn(recorder, TDRecorder::RecordRequested);
    m_recordView->stopCapture();
    m_recording = false;
    SystemLog::write(QStringLiteral("Recording Stopped"));
    setRecordButtonImages(QStringLiteral("recordoff"), QStringLiteral("recordon"));

    // The take is finished at the recorder's next turn; only a saved take replaces the
    // page's profile (the recorder has told the user about one it could not save).
    waitWhileIn(recorder, TDRecorder::StopRequested);
    const QString error = recorder ? recorder->movieError() : QString();
    TDRecordScene *page = selectedScene();
    // All three have to hold: a page is selected, the recorder reports no error, and the page
    // really has its movie. Otherwise the profile is loaded again, in place of the failed take's
    // faces and the keyframes cleared at its start.
    if (page && error.isEmpty() && page->isRecorded()) {
        SaveFailureAlert::saveFaceProfile(&m_alerts, page->faceProfile());
        const std::set<int> selection = m_scenesView->selectionIndexes();
        if (!selection.empty())
            if (QWidget *mark = viewWithTag(m_scenesView->itemViewAtIndex(*selection.begin()), kRecordedMarkTag))
                mark->show();
        // The mode is still record mode here, so this switches over and shows the new take at
        // once.
        playMode(nullptr);
    } else if (page) {
        page->faceProfile().load();
    }
    m_scenesView->setEnabled(true);
    // After a take the keys go on to the next page.
    if (keysOnRecord)
        m_scenesView->setFocus(Qt::OtherFocusReason);
}

// Blocks the calling thread and looks every 2 ms, so the state has to be changed by another
// thread. After 30 seconds it returns without a sign, and callers go on as if the state had been
// left. The steady clock keeps the limit independent of changes to the system time.
void TDRecordController::waitWhileIn(TDRecorder *recorder, TDRecorder::State state)
{
    if (!recorder)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kTakeCloseTimeout;
    while (recorder->state() == state && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(2);
}

void TDRecordController::setRecordButtonImages(const QString &image, const QString &alternate)
{
    // The names are kept beside the icons, so the button's present look can be told without
    // comparing pictures.
    m_recordButtonImages = {image, alternate};
    setImages(m_recordButton, image, alternate);
}

// ---- Navigation ----

void TDRecordController::back()
{
    const std::set<int> selection = m_scenesView->selectionIndexes();
    // Read before anything is torn down, so the window opens at this page again next time. Without
    // a selection the first page is remembered.
    m_restoreSceneIndex = selection.empty() ? 0 : *selection.begin();
    m_textView->stopSound();
    // Has to come before cleanUp(), which only drops the flag and would leave the take without its
    // profile saved.
    if (m_recording)
        stopRecord();
    SystemLog::write(QStringLiteral("RecordScr clean up!"));
    cleanUp();
    if (m_delegate)
        m_delegate->showCastings();
    closeWindow();
}

void TDRecordController::next()
{
    const std::set<int> selection = m_scenesView->selectionIndexes();
    m_restoreSceneIndex = selection.empty() ? 0 : *selection.begin();
    m_textView->stopSound();
    if (m_recording)
        stopRecord();
    cleanUp();
    if (m_delegate)
        m_delegate->showPublish();
    closeWindow();
}

void TDRecordController::closeProject()
{
    // Asked first, so that a refusal leaves everything as it was, a running recording included.
    if (!CloseProjectQuestion::ask(&m_alerts))
        return;
    if (m_recording)
        stopRecord();
    // The record and player views let go of their page before the delegate closes the project it
    // belongs to.
    cleanUp();
    if (m_delegate)
        m_delegate->closeProject(this);
    // Unlike back() and next(), no page is remembered here, as the index would mean nothing in
    // another project.
    resetRestoreIndex();
    closeWindow();
}

// Stops both views and takes their page away. It can run more than once, as it does when the
// program's end is followed by the destructor. It saves nothing, so a take that is to be kept
// needs stopRecord() first.
void TDRecordController::cleanUp()
{
    // A countdown that still reports its end after this finds the flag down, and startRecord()
    // returns at once.
    m_countDownPending = false;
    m_recording = false;
    m_countDownView->hide();
    m_recordView->stop();
    m_recordView->setScene(nullptr);
    m_playerView->stop();
    m_playerView->setScene(nullptr);
}

QString TDRecordController::helpDocument()
{
    return AppPaths::pathForResource(QStringLiteral("Record"), QStringLiteral("pdf"), QStringLiteral("Help"));
}

void TDRecordController::help()
{
    if (m_delegate)
        m_delegate->showHelp(QStringLiteral("Record"));
}

void TDRecordController::minimize()
{
    showMinimized();
}

// Only asks for the program to end; the window stays open until that is granted. Without a
// delegate nothing happens.
void TDRecordController::close()
{
    if (m_delegate)
        m_delegate->requestTermination();
}

// Called when the application is about to quit, whichever way that began. The window is not hidden
// here.
void TDRecordController::applicationWillTerminate()
{
    if (m_recording)
        stopRecord();
    cleanUp();
}
