#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>

// Told when a countdown has run out.
class TDCountDownViewDelegate
{
public:
    virtual ~TDCountDownViewDelegate() = default;
    virtual void startRecord() = 0;
};

// The overlay that counts 3, 2, 1 before a recording: a dark translucent panel with the
// caption "Start recording in" above the number. At the end it hides itself, then tells its
// delegate to start recording. Hidden between countdowns; a countdown cannot be cancelled.
class TDCountDownView : public QWidget
{
    Q_OBJECT
public:
    explicit TDCountDownView(QWidget *parent = nullptr);

    void setDelegate(TDCountDownViewDelegate *delegate) { m_delegate = delegate; }
    // Begins a countdown; callers start one only while the view is hidden. A start while one
    // runs begins the count again from 3.
    void start();

    int tick() const { return m_tick; }
    QString numberText() const { return m_number; }
    static QString caption();
    QFont numberFont() const { return m_numberFont; }
    QFont captionFont() const { return m_captionFont; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void countDown();
    void end();

    TDCountDownViewDelegate *m_delegate = nullptr;
    QTimer m_countTimer;
    int m_tick = 0;
    QString m_number;
    QFont m_numberFont;
    QFont m_captionFont;
};
