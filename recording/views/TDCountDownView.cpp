/*
 * Counts down from 3 on a one-second timer and then calls the delegate. start() shows the 3 and
 * starts the timer; the next two ticks show 2 and 1, and the third ends the count, about three
 * seconds after the start. Painting takes its number from m_number, so a change to it needs a
 * repaint to be seen.
 */
#include "recording/views/TDCountDownView.h"

#include <QPainter>

namespace {

QFont countdownFont(int pixelSize)
{
    // Resolves through fontconfig to the metric-compatible Comic Neue.
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPixelSize(pixelSize);
    return font;
}

}

TDCountDownView::TDCountDownView(QWidget *parent)
    : QWidget(parent)
    , m_numberFont(countdownFont(160))
    , m_captionFont(countdownFont(50))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_countTimer.setInterval(1000);
    m_countTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_countTimer, &QTimer::timeout, this, &TDCountDownView::countDown);
    hide();
}

QString TDCountDownView::caption()
{
    return QStringLiteral("Start recording in");
}

void TDCountDownView::start()
{
    m_tick = 3;
    m_number = QString::asprintf("%d", m_tick);
    show();
    if (parentWidget())
        raise();
    // Paints the 3 at once, before the timer starts, rather than when the event loop gets to it.
    repaint();
    m_countTimer.start();
}

void TDCountDownView::countDown()
{
    --m_tick;
    m_number = QString::asprintf("%d", m_tick);
    if (m_tick <= 0) {
        m_countTimer.stop();
        end();
        return;
    }
    update();
}

void TDCountDownView::end()
{
    // Hidden before the delegate is called, so startRecord() finds the view out of the way.
    hide();
    if (m_delegate)
        m_delegate->startRecord();
}

void TDCountDownView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 204));
    painter.setPen(Qt::white);
    const QPointF centre = QRectF(rect()).center();
    // Each text is centred on its point: the caption 80 above the middle, the number 30 below.
    auto drawCentred = [&](const QString &text, const QFont &font, double dy) {
        painter.setFont(font);
        QRectF box = painter.boundingRect(QRectF(0, 0, width(), height()), Qt::AlignCenter, text);
        box.moveCenter(centre + QPointF(0, dy));
        painter.drawText(box, Qt::AlignCenter, text);
    };
    drawCentred(caption(), m_captionFont, -80);
    drawCentred(m_number, m_numberFont, 30);
}
