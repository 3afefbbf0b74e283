/*
 * Shows a text as centred lines and plays either the sound of a word pressed with the mouse or the
 * recorded sample of the scene. Both kinds of sound share one player, so starting one replaces the
 * other, and a flag tells whether the sentence is the one playing. setText only drops the old
 * layout; the next paint or mouse press builds lines and word boxes, which painting, hit testing
 * and highlighting then share. Those boxes have their origin at the bottom left with y growing
 * upwards, so painting and mouse handling flip y against the view's height.
 */
#include "recording/views/TDTextView.h"

#include "platform/AppPaths.h"
#include "platform/FontFamilies.h"
#include "project/views/TDButtonHoverCell.h"
#include "recording/TDSoundPlayer.h"
#include "story/scenes/TDRecordScene.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Lines are cut to leave this much of the view's width free.
constexpr double kMargin = 100;

QFont helvetica(int size)
{
    // Sized in pixels, not points, so measured widths are in the same unit as the view's width.
    QFont font(FontFamilies::installed(QStringLiteral("Helvetica")));
    font.setPixelSize(size);
    return font;
}

QIcon bundleImage(const QString &name)
{
    const QString path = AppPaths::pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// A name from story data that stays one file inside its folder.
bool isPlainFileName(const QString &name)
{
    // Two dots anywhere refuse the name, so "a..b" is refused as well as "..".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

QString trimmedOfPunctuation(const QString &word)
{
    // Trims the ends only: "Don't!" gives "Don't". A word of nothing but punctuation gives an
    // empty string, which isPlainFileName then refuses.
    qsizetype start = 0, end = word.size();
    while (start < end && word[start].isPunct())
        ++start;
    while (end > start && word[end - 1].isPunct())
        --end;
    return word.mid(start, end - start);
}

// Left and bottom edges belong to a rectangle, right and top ones do not.
bool containsPoint(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y()
           && point.y() < rect.y() + rect.height();
}

}

TDTextView::TDTextView(QWidget *parent, PlaybackClock::OutputFactory soundOutput)
    : TDColorView(parent)
    , m_soundOutput(std::move(soundOutput))
    , m_textFont(helvetica(18))
{
    setColor(QColor(216, 203, 254));
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over words.
    setMouseTracking(true);
    m_playButtonImages = {QStringLiteral("readstopoff"), QStringLiteral("readstopon")};
}

// Defaulted here, where TDSoundPlayer is a complete type, as deleting the player needs.
TDTextView::~TDTextView() = default;

QSizeF TDTextView::measure(const QString &text, const QFont &font) const
{
    // A measurer, when set, replaces the font metrics for both line cutting and word boxes.
    if (m_measurer)
        return m_measurer(text, font);
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void TDTextView::setPlayButton(TDButtonHoverCell *button)
{
    // The image names are kept even without a button, so one attached later starts with the images
    // of the current state.
    m_playButton = button;
    if (m_playButton) {
        m_playButton->setImage(bundleImage(m_playButtonImages.first));
        m_playButton->setAlternateImage(bundleImage(m_playButtonImages.second));
    }
}

void TDTextView::setRateButton(QAbstractButton *button)
{
    m_rateButton = button;
}

void TDTextView::setText(const QString &text)
{
    m_text = text;
    // Paragraphs are split at "\n" alone; a "\r" left over would end up in the last word of its
    // line.
    m_text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_lines.clear();
    m_laidOut = false;
    // The highlight holds indexes into the lines just cleared, so it goes together with the sound.
    if (m_sound) {
        releaseSound();
        setHighlight(-1, -1);
    }
    if (m_playingSentence)
        setIsPlayingSentence(false);
    update();
}

void TDTextView::measureWordBounds()
{
    // Runs once per text, until setText clears the flag. A null text has no lines, while an empty
    // one that is not null gives a single empty line.
    if (m_laidOut || m_text.isNull())
        return;
    m_laidOut = true;
    m_lines.clear();
    const double W = width();
    const double H = height();
    const double available = W - kMargin;

    // Cut in the largest font; a smaller font for many lines does not cut again.
    const QFont splitFont = helvetica(18);
    QStringList contents;
    for (const QString &paragraph : m_text.split(QLatin1Char('\n'))) {
        const double paragraphWidth = measure(paragraph, splitFont).width();
        // A view narrower than the margin keeps every paragraph whole.
        if (available <= 0 || paragraphWidth <= available) {
            contents << paragraph;
            continue;
        }
        const QStringList words = TDTextViewLine::splitWords(paragraph);
        // Cuts by word count, not by measured width. With 400 available, a paragraph 900 wide
        // gives n = 3; its 11 words make per = 3, so the lines get 3, 3 and 5 words.
        const qsizetype n = qsizetype(std::ceil(paragraphWidth / available));
        const qsizetype per = words.size() / n;
        qsizetype next = 0;
        for (qsizetype line = 0; line < n; ++line) {
            const qsizetype count = line < n - 1 ? per : words.size() - next;
            // With fewer words than lines per is 0, so the earlier lines are skipped and the last
            // takes all the words.
            if (count <= 0)
                continue;
            contents << words.mid(next, count).join(QLatin1Char(' '));
            next += count;
        }
    }

    const qsizetype count = contents.size();
    const int size = count <= 2 ? 18 : count == 3 ? 15 : 12;
    m_lineHeight = count <= 2 ? 24 : count == 3 ? 20 : 14;
    m_textFont = helvetica(size);
    // Centres the block of lines. For H = 100 and three lines of 20, bottom is 20 and the lines
    // lie at 60, 40 and 20, the first one highest because y grows upwards.
    const int bottom = int((H - double(m_lineHeight) * double(count)) / 2);
    for (qsizetype i = 0; i < count; ++i) {
        TDTextViewLine line(contents[i]);
        const QSizeF extent = measure(line.content(), m_textFont);
        const QRectF bounds((W - extent.width()) / 2, double(bottom + int(count - 1 - i) * m_lineHeight),
                            extent.width(), extent.height());
        line.setBounds(bounds);
        double offset = -2;
        const QStringList &words = line.words();
        for (qsizetype j = 0; j < words.size(); ++j) {
            // The following space counts as part of the word, so there is no dead gap between
            // words for the mouse. One box is appended per word, which keeps wordBounds and words
            // on the same indexes.
            const QString measured = j + 1 < words.size() ? words[j] + QLatin1Char(' ') : words[j];
            const QSizeF word = measure(measured, m_textFont);
            line.appendWordBounds(QRectF(bounds.x() + offset, bounds.y(), word.width(), word.height()));
            // Each box starts on a whole pixel: from -2, a word 30.7 wide puts the next one at 28,
            // not 28.7.
            offset = std::trunc(offset + word.width());
        }
        m_lines.push_back(std::move(line));
    }
}

void TDTextView::paintEvent(QPaintEvent *event)
{
    TDColorView::paintEvent(event);
    measureWordBounds();
    QPainter painter(this);
    const double H = height();
    // Turns a box with y upwards into widget coordinates: at H = 100, a box at y = 60 and 20 high
    // gets its top at 20.
    auto toWidget = [H](const QRectF &r) { return QRectF(r.x(), H - r.y() - r.height(), r.width(), r.height()); };
    // The highlight is stored apart from the lines, so both indexes are checked against the
    // present layout.
    if (m_highlightedLine >= 0 && m_highlightedIndex >= 0 && m_highlightedLine < int(m_lines.size())) {
        const auto &words = m_lines[size_t(m_highlightedLine)].wordBounds();
        if (m_highlightedIndex < int(words.size()))
            painter.fillRect(toWidget(words[size_t(m_highlightedIndex)]), m_highlightColor);
    }
    painter.setFont(m_textFont);
    painter.setPen(Qt::black);
    for (const TDTextViewLine &line : m_lines)
        painter.drawText(toWidget(line.bounds()), Qt::AlignCenter | Qt::TextDontClip, line.content());
}

std::optional<std::pair<int, int>> TDTextView::wordHitTest(QPointF point) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (!containsPoint(m_lines[i].bounds(), point))
            continue;
        const auto &words = m_lines[i].wordBounds();
        // Neighbouring boxes may overlap by a fraction of a pixel; the earlier word wins there.
        for (size_t j = 0; j < words.size(); ++j)
            if (containsPoint(words[j], point))
                return std::pair{int(i), int(j)};
    }
    return std::nullopt;
}

void TDTextView::mousePressEvent(QMouseEvent *event)
{
    // A press may come before the first paint, when there are no lines yet to hit.
    measureWordBounds();
    const QPointF at(event->position().x(), height() - event->position().y());
    if (const auto word = wordHitTest(at))
        playWordSound(*word);
}

void TDTextView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at(event->position().x(), height() - event->position().y());
    setCursor(wordHitTest(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString TDTextView::wordSoundPath(const QString &word) const
{
    // The word "Hello," looks for hello.mp3 in the story's Words folder.
    const QString name = trimmedOfPunctuation(word).toLower();
    if (!m_scene || !m_scene->story() || !isPlainFileName(name))
        return QString();
    const SceneStory *story = m_scene->story();
    return QStringLiteral("%1/%2/Words/%3.mp3").arg(story->path(), story->pathName(), name);
}

void TDTextView::playWordSound(std::pair<int, int> word)
{
    // Must come before the new highlight is set, since setIsPlayingSentence(false) clears it.
    if (m_playingSentence)
        setIsPlayingSentence(false);
    // Whatever played is replaced; a word without a readable sound leaves nothing playing
    // and the highlight as it was.
    releaseSound();
    // The indexes are not checked here; they must come from wordHitTest on the current lines.
    const QString path = wordSoundPath(m_lines[size_t(word.first)].words()[word.second]);
    if (path.isEmpty())
        return;
    auto player = std::make_unique<TDSoundPlayer>(nullptr, m_soundOutput);
    if (!player->open(path))
        return;
    m_sound = std::move(player);
    connect(m_sound.get(), &TDSoundPlayer::ended, this, &TDTextView::soundDidEnd);
    setHighlight(word.first, word.second);
    m_sound->play();
    update();
}

void TDTextView::releaseSound()
{
    if (!m_sound)
        return;
    // Disconnected before stopping, so nothing the player signals while it stops reaches
    // soundDidEnd. The player is deleted at once, so this must not be called from within its own
    // signal.
    m_sound->disconnect(this);
    m_sound->stop();
    m_sound.reset();
}

void TDTextView::soundDidEnd()
{
    // The player is deleted after its signal has returned.
    if (m_sound) {
        m_sound->disconnect(this);
        m_sound.release()->deleteLater();
    }
    setHighlight(-1, -1);
    if (m_playingSentence)
        setIsPlayingSentence(false);
    update();
}

void TDTextView::playSound()
{
    // Works as a toggle: a second call while the sentence plays stops it.
    if (m_playingSentence) {
        releaseSound();
        setHighlight(-1, -1);
        setIsPlayingSentence(false);
        update();
        return;
    }
    if (!m_scene || !isPlainFileName(m_scene->sampleFile()) || m_scene->samplesPath().isEmpty()) {
        // The state is already false here, but setting it again resets the button that was
        // pressed.
        setIsPlayingSentence(false);
        return;
    }
    auto player = std::make_unique<TDSoundPlayer>(nullptr, m_soundOutput);
    if (!player->open(m_scene->samplesPath() + QLatin1Char('/') + m_scene->sampleFile())) {
        setIsPlayingSentence(false);
        return;
    }
    // The old player goes only after the new file has opened, so a failed open leaves a word's
    // sound playing.
    releaseSound();
    m_sound = std::move(player);
    connect(m_sound.get(), &TDSoundPlayer::ended, this, &TDTextView::soundDidEnd);
    m_sound->setRate(m_rate);
    setIsPlayingSentence(true);
    m_sound->play();
    // Takes back the highlight that setIsPlayingSentence(true) put on the first word, so the order
    // of the two matters.
    setHighlight(-1, -1);
    update();
}

void TDTextView::changeRate()
{
    // Only stored here; playSound hands it to the next sentence's player, and word sounds do not
    // get it. Without a rate button the rate is 1.
    m_rate = m_rateButton && m_rateButton->isChecked() ? kSlowRate : 1.0;
}

void TDTextView::stopSound()
{
    // A word's sound is left to play to its end.
    if (!m_playingSentence)
        return;
    releaseSound();
    setHighlight(-1, -1);
    setIsPlayingSentence(false);
    update();
}

void TDTextView::setHighlight(int line, int index)
{
    m_highlightedLine = line;
    m_highlightedIndex = index;
}

// Runs on every set, also when the value stays: the button and the rate button follow it.
void TDTextView::setIsPlayingSentence(bool playing)
{
    m_playingSentence = playing;
    if (playing)
        m_playButtonImages = {QStringLiteral("readstartoff"), QStringLiteral("readstarton")};
    else
        m_playButtonImages = {QStringLiteral("readstopoff"), QStringLiteral("readstopon")};
    setHighlight(playing ? 0 : -1, playing ? 0 : -1);
    // Locked while the sentence plays, as its player got its rate at the start.
    if (m_rateButton)
        m_rateButton->setEnabled(!playing);
    update();
    if (m_playButton) {
        m_playButton->setImage(bundleImage(m_playButtonImages.first));
        m_playButton->setAlternateImage(bundleImage(m_playButtonImages.second));
        m_playButton->reset();
    }
}
