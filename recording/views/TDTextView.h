#pragma once

#include "platform/playback/PlaybackClock.h"
#include "project/views/TDColorView.h"
#include "recording/views/TDTextViewLine.h"

#include <QFont>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class TDButtonHoverCell;
class TDRecordScene;
class TDSoundPlayer;

// The page's text in the record window, for the actor to read: centred lines of words, in a
// smaller font when the text needs more lines. A clicked word plays its spoken sound from the
// story's "Words" folder, highlighted while it sounds; the sentence button plays the page's
// sample reading at the normal or the slow rate.
class TDTextView : public TDColorView
{
    Q_OBJECT
public:
    // The single-line extent of a string in a font; text is measured and drawn with pixel
    // sizes, so a point is a pixel.
    using Measurer = std::function<QSizeF(const QString &text, const QFont &font)>;
    static constexpr double kSlowRate = 0.7;

    explicit TDTextView(QWidget *parent = nullptr, PlaybackClock::OutputFactory soundOutput = {});
    ~TDTextView() override;

    void setMeasurer(Measurer measurer) { m_measurer = std::move(measurer); }

    QString text() const { return m_text; }
    // Stores the text with every "\r\n" made "\n"; ends what is playing and clears the highlight.
    void setText(const QString &text);
    TDRecordScene *scene() const { return m_scene; }
    // Not owned; the record window keeps its pages.
    void setScene(TDRecordScene *scene) { m_scene = scene; }

    void setPlayButton(TDButtonHoverCell *button);
    void setRateButton(QAbstractButton *button);

    // The sentence button's action: plays the page's sample, or stops it when playing.
    void playSound();
    // The rate button's action: 0.7 while it is checked, else 1.0, for the next sentence.
    void changeRate();
    // Ends a playing sentence (the window is being left); a word plays on to its end.
    void stopSound();

    // Lays out the text now if it has not been since it was set (drawing does so too).
    void measureWordBounds();
    const std::vector<TDTextViewLine> &lines() const { return m_lines; }
    QFont textFont() const { return m_textFont; }
    int lineHeight() const { return m_lineHeight; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    QColor highlightColor() const { return m_highlightColor; }
    double rate() const { return m_rate; }
    bool isPlayingSentence() const { return m_playingSentence; }
    std::pair<int, int> highlight() const { return {m_highlightedLine, m_highlightedIndex}; }
    // The sound now loaded, or null.
    const TDSoundPlayer *sound() const { return m_sound.get(); }
    // The sentence button's image names, normal and under the pointer.
    std::pair<QString, QString> playButtonImages() const { return m_playButtonImages; }

    // (line, word) under a point in view coordinates with y upwards.
    std::optional<std::pair<int, int>> wordHitTest(QPointF point) const;
    // The word's sound file, or empty when the word names no file inside the story's folder.
    QString wordSoundPath(const QString &word) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void playWordSound(std::pair<int, int> word);
    void soundDidEnd();
    void releaseSound();
    void setIsPlayingSentence(bool playing);
    void setHighlight(int line, int index);
    QSizeF measure(const QString &text, const QFont &font) const;

    Measurer m_measurer;
    PlaybackClock::OutputFactory m_soundOutput;
    QString m_text;
    QFont m_textFont;
    QColor m_textColor{101, 100, 255};
    QColor m_highlightColor{255, 255, 0};
    std::vector<TDTextViewLine> m_lines;
    bool m_laidOut = false;
    std::unique_ptr<TDSoundPlayer> m_sound;
    int m_highlightedIndex = -1;
    int m_highlightedLine = -1;
    int m_lineHeight = 24;
    double m_rate = 1.0;
    TDRecordScene *m_scene = nullptr;
    bool m_playingSentence = false;
    QPointer<TDButtonHoverCell> m_playButton;
    QPointer<QAbstractButton> m_rateButton;
    std::pair<QString, QString> m_playButtonImages;
};
