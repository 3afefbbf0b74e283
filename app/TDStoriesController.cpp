/*
 * Lets the user browse installed stories on one tab and catalogue previews on the other, with a
 * detail panel shared by both. Selections, filters, tab changes and resizes lead to the same
 * refresh: the visible tab decides whether the details come from the story manager or from a
 * prepared preview. The filtered preview list holds plain pointers into the manager's catalogue
 * and is indexed in step with the second collection view, so the two must be refilled together.
 * While no project is open, a dimming overlay covers the window and the projects window runs as a
 * modal session, whose end callback enables this window again.
 */
#include "app/TDStoriesController.h"

#include "app/NamedImages.h"
#include "app/TDFrameWindow.h"
#include "app/TDHelp.h"
#include "app/TDItemGrid.h"
#include "app/TDModalSession.h"
#include "app/TDProjectsController.h"
#include "platform/PictureLoader.h"
#include "platform/SystemLog.h"
#include "project/TDProject.h"
#include "project/views/TDCollectionView.h"
#include "project/views/TDColorView.h"
#include "story/library/StoryService.h"
#include "story/library/TDApplicationShell.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/library/TDStoryManager.h"
#include "story/library/TDStoryPreview.h"

#include <QCollator>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// With the 8 pixel margins set in storyItem, a width of 200 leaves 184 for the cover, which
// matches kCoverSize. Change the two sizes together.
constexpr QSize kStoryItemSize(200, 180);
// Used by storySelectionChanged when the list reports an empty frame for the selected item.
constexpr QRect kDefaultHighlight(0, 0, 238, 200);
constexpr int kCharacterCell = 90;
const QColor kHighlight(0x3d, 0x7e, 0xdb);

// Normalises a name for comparison by dropping everything but letters and digits from both ends
// and lowering the case. " The Fox! " becomes "the fox", while punctuation inside the name stays.
// A name without a letter or digit gives an empty string.
QString trimmedName(const QString &name)
{
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && !name.at(first).isLetterOrNumber())
        ++first;
    while (last > first && !name.at(last - 1).isLetterOrNumber())
        --last;
    return name.mid(first, last - first).toLower();
}

// The tab picture with its label on it.
QIcon tabIcon(bool active, const QString &label)
{
    QImage image = NamedImages::image(active ? QStringLiteral("Tab-A") : QStringLiteral("Tab-N"));
    if (image.isNull())
        image = QImage(160, 40, QImage::Format_ARGB32_Premultiplied);
    // QPainter cannot draw on an indexed image, so the picture gets a paintable format before the
    // label is drawn.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(active ? QColor(0x2b, 0x3a, 0x55) : QColor(0x6b, 0x73, 0x85));
    painter.drawText(image.rect(), Qt::AlignCenter, label);
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

QLabel *valueLabel(bool wrap = false)
{
    auto *label = new QLabel;
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A cover read when it is first drawn, at the size it is shown: a long library is listed at
// once, and only the covers scrolled into sight are ever decoded.
class CoverLabel : public QLabel
{
public:
    explicit CoverLabel(std::function<QImage(QSize)> picture) : m_picture(std::move(picture)) {}
    bool isLoaded() const { return m_loaded; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_loaded) {
            // Set before reading, so a missing or unreadable picture is tried once and not again
            // on every repaint.
            m_loaded = true;
            const QImage picture = m_picture ? m_picture(kCoverSize) : QImage();
            // Drops the reader and whatever it captured, such as a full image, since it is not
            // needed a second time.
            m_picture = {};
            if (!picture.isNull()) {
                const QSignalBlocker quiet(this);
                // True when the picture already touches the box on one side without exceeding it.
                // A 184 by 100 picture scales to itself and is used as it is; one of 368 by 200 is
                // reduced to 184 by 100, and one of 92 by 50 is enlarged to the same size.
                const bool fits = picture.size() == picture.size().scaled(kCoverSize, Qt::KeepAspectRatio);
                setPixmap(QPixmap::fromImage(fits ? picture : picture.scaled(kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            }
        }
        QLabel::paintEvent(event);
    }

private:
    static constexpr QSize kCoverSize{184, 130};
    std::function<QImage(QSize)> m_picture;
    bool m_loaded = false;
};

// Builds the contents of one list cell, for installed stories and previews alike. The picture
// function is kept by the label and called at the first paint, possibly long after the caller has
// returned, so it must own what it uses.
void storyItem(QWidget *item, std::function<QImage(QSize)> picture, const QString &name)
{
    item->setObjectName(QStringLiteral("StoryItem"));
    item->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the white rounded background off the labels inside the
    // item.
    item->setStyleSheet(QStringLiteral("#StoryItem { background: white; border-radius: 10px; }"));
    auto *layout = new QVBoxLayout(item);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *image = new CoverLabel(std::move(picture));
    image->setAlignment(Qt::AlignCenter);
    image->setMinimumSize(184, 130);
    auto *title = new QLabel(name);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    for (QWidget *w : {static_cast<QWidget *>(image), static_cast<QWidget *>(title)}) {
        // Clicks on the cover or title pass through to the item itself, so the whole cell reacts
        // as one.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(w);
    }
}

}

TDStoriesController::TDStoriesController(TDStoryManager &storyManager, TDProjectsController &projects, QObject *parent)
    : TDFrameWindowController(parent)
    , m_storyManager(storyManager)
    , m_projects(projects)
{
}

TDStoriesController::~TDStoriesController()
{
    // Takes the child widgets along. If the window was never built the pointer is null and the
    // delete does nothing.
    delete m_window.data();
}

// Fills a freshly built window, and the order matters. The tab views get their visibility first,
// because the refresh methods read it to choose the tab. The filters are still at their "any"
// entries when filterChanged runs, so the covers requested and the filter titles collected next
// come from the whole eligible catalogue rather than from a narrowed list.
void TDStoriesController::windowDidLoad()
{
    fillStories();
    m_projectLabel->hide();
    m_projectLabel->clear();
    m_storyDetailView->hide();
    m_myStoriesView->show();
    m_moreStoriesView->hide();
    filterChanged();
    for (TDStoryPreview *preview : m_filteredStoryPreview)
        preview->downloadImage();
    collectFilterTitles();
    // First showing.
    m_loaded = true;
    storySelectionChanged(m_collectionView);
    if (currentProject()) {
        m_activityView->hide();
        showProjectLabel();
    }
    tabClicked(true);
    // The keys start on the stories, not on the header's first button.
    m_collectionView->setFocus(Qt::OtherFocusReason);
}

void TDStoriesController::buildWindow()
{
    QVBoxLayout *root = makeWindow(QStringLiteral("StoriesWindow"), QStringLiteral("Tandrel - Stories"),
                                   QStringLiteral("caption-stories"), false);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    root->addLayout(tabs);
    m_myStoriesButton = new QPushButton;
    m_moreStoriesButton = new QPushButton;
    // The buttons carry no text, since tabIcon paints the label into the icon; a screen reader
    // depends on these names.
    m_myStoriesButton->setAccessibleName(QStringLiteral("My Stories"));
    m_moreStoriesButton->setAccessibleName(QStringLiteral("More Stories"));
    for (QPushButton *b : {m_myStoriesButton, m_moreStoriesButton}) {
        b->setFixedSize(160, 40);
        b->setFlat(true);
        b->setIconSize(QSize(160, 40));
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; font-weight: bold; color: #2b3a55; }"));
        tabs->addWidget(b);
    }
    tabs->addStretch(1);
    connect(m_myStoriesButton, &QPushButton::clicked, this, [this] { tabClicked(true); });
    connect(m_moreStoriesButton, &QPushButton::clicked, this, [this] { tabClicked(false); });

    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);

    auto *lists = new QWidget;
    auto *listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(lists, 3);

    m_myStoriesView = new QWidget;
    auto *myLayout = new QVBoxLayout(m_myStoriesView);
    myLayout->setContentsMargins(0, 0, 0, 0);
    auto *myScroll = new QScrollArea;
    myScroll->setWidgetResizable(true);
    m_collectionView = new TDCollectionView;
    myScroll->setWidget(m_collectionView);
    myLayout->addWidget(myScroll);
    listsLayout->addWidget(m_myStoriesView);

    m_moreStoriesView = new QWidget;
    m_moreStoriesView->setObjectName(QStringLiteral("MoreStories"));
    m_moreStoriesView->setAttribute(Qt::WA_StyledBackground);
    m_moreStoriesView->setStyleSheet(QStringLiteral("#MoreStories { background: rgb(206, 222, 255); }"));
    auto *moreLayout = new QVBoxLayout(m_moreStoriesView);
    auto *filters = new QHBoxLayout;
    moreLayout->addLayout(filters);
    m_titleField = new QLineEdit;
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    m_gradeComboBox = new QComboBox;
    m_gradeComboBox->addItem(QStringLiteral("Any level"));
    m_authorComboBox = new QComboBox;
    m_authorComboBox->addItem(QStringLiteral("Any author"));
    m_characterComboBox = new QComboBox;
    // The position of each entry is its meaning: filterChanged reads the index as the cast size,
    // with 0 for any and 6 for six or more. Reordering or inserting entries changes the filter.
    m_characterComboBox->addItems({QStringLiteral("Any cast"), QStringLiteral("1 character"), QStringLiteral("2 characters"),
                                   QStringLiteral("3 characters"), QStringLiteral("4 characters"),
                                   QStringLiteral("5 characters"), QStringLiteral("6 or more")});
    filters->addWidget(m_titleField, 1);
    filters->addWidget(m_gradeComboBox);
    filters->addWidget(m_authorComboBox);
    filters->addWidget(m_characterComboBox);
    connect(m_titleField, &QLineEdit::textChanged, this, &TDStoriesController::filterChanged);
    // The activated signal comes from the user's choice alone, so adding entries in
    // collectFilterTitles does not run the filter again.
    for (QComboBox *box : {m_gradeComboBox, m_authorComboBox, m_characterComboBox})
        connect(box, &QComboBox::activated, this, &TDStoriesController::filterChanged);
    m_catalogueNote = new QLabel(QStringLiteral("No online catalogue is set up, so there are no more stories to download."));
    m_catalogueNote->setStyleSheet(QStringLiteral("font-size: 14px; color: #2b3a55;"));
    m_catalogueNote->setVisible(!StoryService::isConfigured());
    moreLayout->addWidget(m_catalogueNote);
    auto *moreScroll = new QScrollArea;
    moreScroll->setWidgetResizable(true);
    m_collectionViewAlt = new TDCollectionView;
    moreScroll->setWidget(m_collectionViewAlt);
    moreLayout->addWidget(moreScroll, 1);
    listsLayout->addWidget(m_moreStoriesView);

    // As children of the collection views the highlights scroll with the items and share their
    // coordinates, which lets storySelectionChanged use item frames directly.
    m_highlightView = new TDColorView(m_collectionView);
    m_highlightViewAlt = new TDColorView(m_collectionViewAlt);
    for (TDColorView *highlight : {m_highlightView, m_highlightViewAlt}) {
        highlight->setColor(kHighlight);
        highlight->hide();
    }
    connect(m_collectionView, &TDCollectionView::selectionChanged, this,
            [this](TDCollectionView *list, int) { storySelectionChanged(list); });
    connect(m_collectionViewAlt, &TDCollectionView::selectionChanged, this,
            [this](TDCollectionView *list, int) { storySelectionChanged(list); });

    m_storyDetailView = new QWidget;
    m_storyDetailView->setObjectName(QStringLiteral("StoryDetail"));
    m_storyDetailView->setAttribute(Qt::WA_StyledBackground);
    m_storyDetailView->setStyleSheet(QStringLiteral("#StoryDetail { background: white; border-radius: 12px; }"));
    m_storyDetailView->setMinimumWidth(300);
    auto *detail = new QVBoxLayout(m_storyDetailView);
    detail->setContentsMargins(18, 16, 18, 16);
    detail->setSpacing(20);
    m_nameField = valueLabel(true);
    m_nameField->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #2b3a55;"));
    m_synopsisField = valueLabel(true);
    detail->addWidget(m_nameField);
    detail->addWidget(m_synopsisField);
    m_charactersScroll = new QScrollArea;
    m_charactersScroll->setFrameShape(QFrame::NoFrame);
    m_charactersScroll->setWidgetResizable(true);
    m_charactersScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar is needed because fillCharacters fixes the height of this area to fit all of
    // its rows.
    m_charactersScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_charactersScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_charactersView = new QWidget;
    m_charactersScroll->setWidget(m_charactersView);
    detail->addWidget(m_charactersScroll);
    // The field is taken by reference to the member pointer, so each call both creates the value
    // label and stores it in the member that updateStoryDetailWithStory fills.
    auto addRow = [&](const QString &caption, QLabel *&field) {
        auto *row = new QHBoxLayout;
        auto *name = new QLabel(caption);
        name->setStyleSheet(QStringLiteral("color: #6b7385;"));
        name->setFixedWidth(110);
        field = valueLabel();
        row->addWidget(name);
        row->addWidget(field, 1);
        detail->addLayout(row);
    };
    addRow(QStringLiteral("Author"), m_authorField);
    addRow(QStringLiteral("Pages"), m_pagesField);
    addRow(QStringLiteral("Words"), m_wordsField);
    addRow(QStringLiteral("Reading level"), m_levelField);
    detail->addStretch(1);
    body->addWidget(m_storyDetailView, 2);

    auto *bottom = new QHBoxLayout;
    root->addLayout(bottom);
    auto *backButton = new QPushButton(QStringLiteral("Back"));
    bottom->addWidget(backButton);
    bottom->addStretch(1);
    m_installButton = new QPushButton(QStringLiteral("Install"));
    m_installButton->setFixedSize(102, 47);
    m_nextButton = new QPushButton(QStringLiteral("Next"));
    m_nextButton->setFixedSize(102, 47);
    m_nextButton->setDefault(true);
    bottom->addWidget(m_installButton);
    bottom->addWidget(m_nextButton);
    connect(backButton, &QPushButton::clicked, this, &TDStoriesController::back);
    connect(m_installButton, &QPushButton::clicked, this, &TDStoriesController::installClicked);
    connect(m_nextButton, &QPushButton::clicked, this, &TDStoriesController::next);

    // Over everything: the overlay while no project is open.
    m_activityView = new QWidget(m_window);
    // No layout manages the overlay, so whoever shows it must first set its geometry to the
    // window's rectangle, and windowDidResize has to keep it there.
    m_activityView->setObjectName(QStringLiteral("Activity"));
    m_activityView->setAttribute(Qt::WA_StyledBackground);
    m_activityView->setStyleSheet(QStringLiteral("#Activity { background: rgba(0, 0, 0, 128); border-radius: 16px; }"));
    m_activityView->hide();
}

void TDStoriesController::fillStories()
{
    const TDStoryManager::Stories &stories = m_storyManager.stories();
    QVariantList content;
    for (const auto &story : stories)
        content << story->name();
    m_collectionView->setContent(content);
    TDItemGrid::fill(m_collectionView, int(stories.size()), kStoryItemSize, [&stories](QWidget *item, int index) {
        const TDStory &story = *stories[size_t(index)];
        const QString path = story.thumbnailPath();
        // Only a story without a thumbnail path hands over an image here; for the others the file
        // is left unread until the cover is painted. Path and image are captured by value because
        // that happens after this function has ended.
        const QImage set = path.isEmpty() ? story.thumbnail() : QImage();
        storyItem(item, [path, set](QSize box) { return path.isEmpty() ? set : PictureLoader::read(path, box); },
                  story.name());
    });
    // Keeps the highlight behind the items just created, so that it appears as a border around the
    // selected one.
    m_highlightView->lower();
}

// Rebuilds the catalogue list from m_filteredStoryPreview, using the same order for names and
// cells so that a selected index fits both.
void TDStoriesController::fillPreviews()
{
    QVariantList content;
    for (TDStoryPreview *preview : m_filteredStoryPreview)
        content << preview->name();
    m_collectionViewAlt->setContent(content);
    const std::vector<TDStoryPreview *> previews = m_filteredStoryPreview;
    TDItemGrid::fill(m_collectionViewAlt, int(previews.size()), kStoryItemSize, [previews](QWidget *item, int index) {
        // The picture is taken now, not at paint time. One that arrives later appears only after
        // the list is filled again, as updatePreviewListing does.
        const QImage picture = previews[size_t(index)]->image();
        storyItem(item, [picture](QSize) { return picture; }, previews[size_t(index)]->name());
    });
    m_highlightViewAlt->lower();
}

// Adds the distinct, non-empty levels and authors of the current previews to the filter boxes,
// sorted without regard to case. Entries already present are skipped, so a repeated call adds no
// duplicates, but new ones go after the existing ones and the box as a whole is not sorted again.
// The "any" entry must stay at index 0, which filterChanged treats as no restriction.
void TDStoriesController::collectFilterTitles()
{
    QStringList levels;
    QStringList authors;
    for (TDStoryPreview *preview : m_filteredStoryPreview) {
        if (!preview->level().isEmpty() && !levels.contains(preview->level()))
            levels << preview->level();
        if (!preview->author().isEmpty() && !authors.contains(preview->author()))
            authors << preview->author();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(levels.begin(), levels.end(), collator);
    std::sort(authors.begin(), authors.end(), collator);
    for (const QString &level : levels)
        if (m_gradeComboBox->findText(level) < 0)
            m_gradeComboBox->addItem(level);
    for (const QString &author : authors)
        if (m_authorComboBox->findText(author) < 0)
            m_authorComboBox->addItem(author);
}

// A project that has not been named yet is shown as "New Project"; without a project the label is
// left as it was.
void TDStoriesController::showProjectLabel()
{
    TDProject *project = currentProject();
    if (!project)
        return;
    m_projectLabel->setText(project->name().isEmpty() ? QStringLiteral("New Project")
                                                      : QStringLiteral("Project name: %1").arg(project->name()));
    m_projectLabel->show();
}

// Covers the window with the overlay and starts the modal run of the projects window. It expects
// that no session is running; windowDidBecomeKey checks this first and raises the existing one
// instead.
void TDStoriesController::showProjectsPanel(bool runBeforeKey)
{
    Q_UNUSED(runBeforeKey);
    m_activityView->setGeometry(m_window->rect());
    m_activityView->show();
    m_activityView->raise();
    m_projectLabel->hide();
    // Characters given up on while the window was away get another chance.
    for (const auto &story : m_storyManager.stories())
        for (const auto &character : story->characters())
            character->retryThumbnail();
    QWidget *projectsWindow = m_projects.window();
    // The callback is in place before the session begins, so an early end still enables this
    // window again.
    m_projects.setModalSessionEnded([this] { projectsSessionEnded(); });
    TDModalSession::begin(projectsWindow);
    m_projects.setModalSession(projectsWindow);
    m_projects.windowDidBecomeKey();
}

void TDStoriesController::projectsSessionEnded()
{
    // However the run ended (a project made or opened, the name panel cancelled), the window
    // takes the user's input again.
    if (m_window)
        m_window->setIsDisabled(false);
}

void TDStoriesController::windowDidBecomeKey()
{
    // Activation can arrive before windowDidLoad has filled the window, or while it is hidden;
    // neither should open the projects panel.
    if (!m_loaded || !m_window->isVisible())
        return;
    // With a project open the window simply becomes usable again and is refreshed, unless the
    // panel was asked for explicitly.
    if (currentProject() && !m_forceShowProjectPanel) {
        m_window->setIsDisabled(false);
        storySelectionChanged(isMoreStoriesShown() ? m_collectionViewAlt : m_collectionView);
        m_activityView->hide();
        showProjectLabel();
        return;
    }
    // The request holds for one activation; left set, it would bring the panel back each time the
    // window became active.
    m_forceShowProjectPanel = false;
    if (m_projects.modalSession()) {
        m_projects.modalSession()->raise();
        m_projects.modalSession()->activateWindow();
        return;
    }
    showProjectsPanel(false);
}

// Derives the current tab from the view's own hidden flag rather than a separate field. isHidden
// ignores the state of the parents, so the answer is right even before the window is on screen,
// where isVisible would be false for both tabs. Before buildWindow it answers false.
bool TDStoriesController::isMoreStoriesShown() const
{
    return m_myStoriesView && m_myStoriesView->isHidden();
}

// Returns the lowest selected index, as the set is ordered. A missing list or an empty selection
// also gives 0, so the result does not prove that an item exists; selectedPreview checks it
// against the list size.
int TDStoriesController::selectedStoryIndex(const TDCollectionView *list)
{
    if (!list)
        return 0;
    const std::set<int> selection = list->selectionIndexes();
    return selection.empty() ? 0 : *selection.begin();
}

TDStoryPreview *TDStoriesController::selectedPreview() const
{
    const int index = selectedStoryIndex(m_collectionViewAlt);
    return index < int(m_filteredStoryPreview.size()) ? m_filteredStoryPreview[size_t(index)] : nullptr;
}

// Moves the highlight of the given list to its selection, then refreshes the details. The details
// follow the visible tab, not the list passed in: when filterChanged runs behind the My Stories
// tab, the installed story stays described.
void TDStoriesController::storySelectionChanged(TDCollectionView *list)
{
    if (!list)
        return;
    const int index = selectedStoryIndex(list);
    QRect frame = list->frameForItemAtIndex(index);
    if (frame.width() == 0 && frame.height() == 0)
        frame = kDefaultHighlight;
    else
        frame.adjust(-8, -8, 8, 8);
    TDColorView *highlight = list == m_collectionView ? m_highlightView : m_highlightViewAlt;
    auto *move = new QPropertyAnimation(highlight, "geometry", highlight);
    if (highlight->isHidden()) {
        highlight->setGeometry(frame);
        highlight->show();
        highlight->lower();
        // The first selection fades in.
        auto *effect = new QGraphicsOpacityEffect(highlight);
        highlight->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", highlight);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(2000);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        // The slide is not used on a first showing, because the highlight was placed directly. It
        // was never started, so DeleteWhenStopped would not free it.
        delete move;
    } else {
        // Starting from the present geometry lets a quick second selection continue from wherever
        // the previous slide had got to.
        move->setStartValue(highlight->geometry());
        move->setEndValue(frame);
        move->setDuration(100);
        move->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (isMoreStoriesShown())
        updatePreviewDescription();
    else
        updateStoryDetailWithStory(m_storyManager.storyAtIndex(size_t(selectedStoryIndex(m_collectionView))));
}

// Fills the detail panel for a story from either tab. Install is shown for catalogue stories and
// Next is enabled for installed ones. A null story hides the panel and returns before the buttons
// are touched, so tabClicked sets Next on its own.
void TDStoriesController::updateStoryDetailWithStory(TDStory *story)
{
    if (!story) {
        m_storyDetailView->hide();
        return;
    }
    const bool more = isMoreStoriesShown();
    m_installButton->setVisible(more);
    m_storyDetailView->show();
    m_nextButton->setEnabled(!more);
    m_nameField->setText(story->name());
    m_synopsisField->setText(story->synopsis());
    m_authorField->setText(story->author());
    m_pagesField->setText(QString::number(story->scenes().size()));
    m_wordsField->setText(story->wordsCount());
    m_levelField->setText(story->readingLevel());
    fillCharacters(story);
}

// Lays out the cast in fixed 90 pixel cells and sizes the area to fit. At a width of 300 there are
// 3 columns, so 7 characters take (7 + 2) / 3 = 3 rows and 270 pixels, and index 4 lands at 90,
// 90. No characters give no rows and a height of 0. An area without a width yet falls back to one
// column, and windowDidResize computes the grid again.
void TDStoriesController::fillCharacters(TDStory *story)
{
    const int width = m_charactersScroll->viewport()->width() > 0 ? m_charactersScroll->width() : 0;
    m_characterColumns = std::max(1, width / kCharacterCell);
    const int count = story ? int(story->characters().size()) : 0;
    const int rows = (count + m_characterColumns - 1) / m_characterColumns;
    m_charactersScroll->setFixedHeight(kCharacterCell * rows);
    // The cells of the previous story are deleted at once; they are placed by hand, so survivors
    // would lie under the new ones.
    for (QWidget *old : m_charactersView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    for (int i = 0; i < count; ++i) {
        TDCharacter *character = story->characters()[size_t(i)].get();
        auto *cell = new QWidget(m_charactersView);
        cell->setGeometry((i % m_characterColumns) * kCharacterCell, (i / m_characterColumns) * kCharacterCell,
                          kCharacterCell, kCharacterCell);
        auto *layout = new QVBoxLayout(cell);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        const QImage thumb = character->thumbImage();
        if (!thumb.isNull())
            picture->setPixmap(QPixmap::fromImage(thumb.scaled(70, 62, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        auto *name = new QLabel(character->name());
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("font-size: 11px;"));
        layout->addWidget(picture, 1);
        layout->addWidget(name);
        cell->show();
    }
    m_charactersView->setMinimumSize(m_characterColumns * kCharacterCell, rows * kCharacterCell);
}

TDStory *TDStoriesController::shownStory()
{
    if (isMoreStoriesShown()) {
        TDStoryPreview *preview = selectedPreview();
        if (!preview)
            return nullptr;
        // A preview's story is requested only after prepareStory, and it may still be null;
        // callers have to check.
        preview->prepareStory();
        return preview->story();
    }
    return m_storyManager.storyAtIndex(size_t(selectedStoryIndex(m_collectionView)));
}

void TDStoriesController::refreshCharacterList()
{
    if (!m_window)
        return;
    if (isMoreStoriesShown() && m_filteredStoryPreview.empty())
        return;
    TDStory *story = shownStory();
    if (!story)
        return;
    // Waits until every thumbnail of the shown story is settled, so the grid is rebuilt with the
    // complete set instead of once per picture.
    for (const auto &character : story->characters())
        if (!character->isThumbnailSettled())
            return;
    fillCharacters(story);
}

// Matches by normalised name, so an installed "The Fox" also counts for a catalogue entry called
// "the fox!".
bool TDStoriesController::isInstalled(const TDStoryPreview &preview) const
{
    const QString name = trimmedName(preview.name());
    for (const auto &story : m_storyManager.stories())
        if (trimmedName(story->name()) == name)
            return true;
    return false;
}

// Rebuilds the preview list from the catalogue; an entry must pass every test to stay. Title
// matching is by substring without regard to case, while level and author must be equal. Without a
// catalogue the list is simply empty.
void TDStoriesController::filterChanged()
{
    const QString text = m_titleField->text().trimmed().toLower();
    const QString level = m_gradeComboBox->currentText();
    const QString author = m_authorComboBox->currentText();
    const int characters = m_characterComboBox->currentIndex();
    m_filteredStoryPreview.clear();
    if (const TDStoryManager::StoryPreviews *previews = m_storyManager.storyPreviews()) {
        for (const auto &item : *previews) {
            TDStoryPreview &preview = *item;
            if (!preview.isVisible() || preview.xmlPath().isEmpty())
                continue;
            if (!text.isEmpty() && !preview.name().toLower().contains(text))
                continue;
            if (m_gradeComboBox->currentIndex() > 0 && preview.level() != level)
                continue;
            if (m_authorComboBox->currentIndex() > 0 && preview.author() != author)
                continue;
            // Index 6 rejects casts below six, indexes 1 to 5 reject any other count, and 0
            // rejects nothing. With "3 characters" chosen, a cast of 4 is dropped.
            if (characters == 6 ? preview.characters() < 6 : (characters > 0 && preview.characters() != characters))
                continue;
            if (isInstalled(preview))
                continue;
            // Only the address is kept; the story manager's list owns the preview and must outlive
            // this entry.
            m_filteredStoryPreview.push_back(&preview);
        }
    }
    fillPreviews();
    // An empty result hides the list; a later, wider filter shows it again.
    m_collectionViewAlt->setVisible(!m_filteredStoryPreview.empty());
    m_collectionViewAlt->setSelectionIndexes({0});
    // Called directly so that highlight and details are refreshed whether or not selecting index 0
    // counts as a change.
    storySelectionChanged(m_collectionViewAlt);
}

void TDStoriesController::updatePreviewDescription()
{
    if (!m_window || !isMoreStoriesShown())
        return;
    // No match hides the detail panel through the null story, so it does not keep describing a
    // preview that was filtered out.
    if (m_filteredStoryPreview.empty()) {
        updateStoryDetailWithStory(nullptr);
        return;
    }
    TDStoryPreview *preview = selectedPreview();
    if (!preview)
        return;
    preview->prepareStory();
    // A preview without a story yet leaves the panel and the Install button as they were.
    if (preview->story()) {
        setButtonState();
        updateStoryDetailWithStory(preview->story());
    }
}

// Refills the cells without filtering again, for example to show covers that have arrived since.
// The selection is saved before the refill and put back with signals blocked, so that restoring it
// does not run storySelectionChanged.
void TDStoriesController::updatePreviewListing()
{
    if (!m_window)
        return;
    const std::set<int> selection = m_collectionViewAlt->selectionIndexes();
    fillPreviews();
    const QSignalBlocker block(m_collectionViewAlt);
    m_collectionViewAlt->setSelectionIndexes(selection);
}

void TDStoriesController::setButtonState()
{
    if (!m_window || m_filteredStoryPreview.empty())
        return;
    TDStoryPreview *preview = selectedPreview();
    if (!preview)
        return;
    // Starts from a disabled button at normal size; only a preview that is neither installing nor
    // downloaded enables it again.
    m_installButton->setEnabled(false);
    m_installButton->setFixedSize(102, 47);
    if (preview->isInstalling()) {
        // The byte count is divided by 1024 twice, so 1572864 bytes read as 1.50 MB. The longer
        // text needs the wider button set below.
        m_installButton->setText(QString::asprintf("Downloading... (%.2f MB)", double(float(preview->dataSize()) / 1024 / 1024)));
        m_installButton->setFixedSize(185, 47);
    } else if (preview->downloadCompleted()) {
        m_installButton->setText(QStringLiteral("Downloaded"));
    } else {
        m_installButton->setEnabled(true);
        m_installButton->setText(QStringLiteral("Install"));
    }
}

void TDStoriesController::installClicked()
{
    // The caption serves as the state here: setButtonState writes "Install" only for a preview
    // that can be downloaded. Changing that text in one place alone would make the click do
    // nothing.
    if (m_installButton->text() != QLatin1String("Install"))
        return;
    TDStoryPreview *preview = selectedPreview();
    if (!preview)
        return;
    SystemLog::write(QStringLiteral("Test download from %1").arg(preview->downloadPath().toString()));
    preview->downloadInstaller();
    // Updates the button straight away, so that it reflects the download state without waiting for
    // another selection.
    setButtonState();
}

void TDStoriesController::tabClicked(bool myStories)
{
    // The visibility must change before storySelectionChanged below, which reads it to decide
    // which tab's details to show.
    m_myStoriesView->setVisible(myStories);
    m_moreStoriesView->setVisible(!myStories);
    m_myStoriesButton->setIcon(tabIcon(myStories, QStringLiteral("My Stories")));
    m_moreStoriesButton->setIcon(tabIcon(!myStories, QStringLiteral("More Stories")));
    // Next picks an installed story: the catalogue's are downloaded first.
    m_nextButton->setEnabled(myStories);
    m_catalogueNote->setVisible(!StoryService::isConfigured());
    storySelectionChanged(myStories ? m_collectionView : m_collectionViewAlt);
}

void TDStoriesController::next()
{
    TDProject *project = currentProject();
    // Goes on only for an open project that still has no name, and only from the installed
    // stories; a named project is not prompted again.
    if (!project || !project->name().isEmpty() || isMoreStoriesShown())
        return;
    m_projects.setModalSessionEnded([this] { projectsSessionEnded(); });
    m_projects.promptNewProject(m_nextButton);
    // Input stays blocked while the name panel is up; projectsSessionEnded lifts it again.
    m_window->setIsDisabled(true);
}

// Returns to the projects window without closing the current project here. A session already
// running is brought forward rather than begun a second time.
void TDStoriesController::back()
{
    m_projectLabel->clear();
    m_activityView->setGeometry(m_window->rect());
    m_activityView->show();
    m_activityView->raise();
    if (m_projects.modalSession()) {
        m_projects.modalSession()->activateWindow();
    } else {
        QWidget *projectsWindow = m_projects.window();
        m_projects.setModalSessionEnded([this] { projectsSessionEnded(); });
        TDModalSession::begin(projectsWindow);
        m_projects.setModalSession(projectsWindow);
        m_projects.windowDidBecomeKey();
    }
    m_window->setIsDisabled(true);
}

void TDStoriesController::help()
{
    // The alerts come from the application shell; when the manager has none, null is passed on.
    TDHelp::open(QStringLiteral("Select Story"), m_storyManager.applicationShell() ? m_storyManager.applicationShell()->alerts() : nullptr);
}

void TDStoriesController::windowDidResize()
{
    // A resize can arrive before windowDidLoad has finished, when lists and details are not ready
    // to be laid out.
    if (!m_loaded)
        return;
    if (m_activityView->isVisible())
        m_activityView->setGeometry(m_window->rect());
    // Both lists are arranged again, the hidden one too, so that switching tabs later shows a grid
    // for the new width. The details are refilled afterwards because the number of cast columns
    // depends on the width as well.
    TDItemGrid::relayout(m_collectionView, kStoryItemSize);
    TDItemGrid::relayout(m_collectionViewAlt, kStoryItemSize);
    // The visible tab's list holds the story shown.
    if (isMoreStoriesShown())
        updatePreviewDescription();
    else
        updateStoryDetailWithStory(m_storyManager.storyAtIndex(size_t(selectedStoryIndex(m_collectionView))));
}
