// Draws the record window's pictures into a folder: the two mode tabs, the round record, stop,
// play, pause and read-aloud buttons (each "off" at rest and "on" under the pointer), the two corner
// pictures along the window's bottom edge, and the two diagonal resize cursors of the face
// placement editor. Everything is drawn here with QPainter, so the pictures are the project's own.
//   draw_record_images <folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kBlue(58, 110, 200);
const QColor kPaleBlue(155, 190, 248);
const QColor kRed(214, 48, 49);

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(const QImage &image, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A round button: a white disc with a soft shadow and a coloured ring; `lit` is the hover look,
// the ring filled with its colour and the glyph white.
QImage roundButton(const QColor &colour, bool lit, const std::function<void(QPainter &, const QColor &)> &glyph)
{
    const int size = 64;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(4, 6, 56, 56));
    p.setBrush(lit ? colour : QColor(Qt::white));
    p.setPen(QPen(colour, 3));
    p.drawEllipse(QRectF(4, 3, 56, 56));
    p.translate(32, 31);
    glyph(p, lit ? QColor(Qt::white) : colour);
    return image;
}

void recordGlyph(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0, 0), 14, 14);
}

void stopGlyph(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-12, -12, 24, 24), 3, 3);
}

void playGlyph(QPainter &p, const QColor &c)
{
    QPainterPath triangle;
    triangle.moveTo(-8, -14);
    triangle.lineTo(15, 0);
    triangle.lineTo(-8, 14);
    triangle.closeSubpath();
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(triangle);
}

void pauseGlyph(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-12, -13, 8, 26), 2, 2);
    p.drawRoundedRect(QRectF(4, -13, 8, 26), 2, 2);
}

// A loudspeaker with two sound waves: the text view's "read the sentence" button.
void speakerGlyph(QPainter &p, const QColor &c)
{
    QPainterPath body;
    body.moveTo(-14, -5);
    body.lineTo(-8, -5);
    body.lineTo(0, -12);
    body.lineTo(0, 12);
    body.lineTo(-8, 5);
    body.lineTo(-14, 5);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body);
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(-6, -8, 14, 16), -50 * 16, 100 * 16);
    p.drawArc(QRectF(-8, -14, 24, 28), -50 * 16, 100 * 16);
}

// A mode tab: a rounded label with its glyph; "on" is the chosen mode, filled blue.
QImage modeTab(const QString &label, bool on, const std::function<void(QPainter &, const QColor &)> &glyph)
{
    const int w = 160, h = 48;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = on ? QColor(Qt::white) : kBlue;
    p.setPen(QPen(kBlue, 2));
    p.setBrush(on ? kBlue : QColor(255, 255, 255, 230));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 20, 20);
    p.save();
    p.translate(30, h / 2.0);
    p.scale(0.55, 0.55);
    glyph(p, ink);
    p.restore();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(50, 0, w - 60, h), Qt::AlignVCenter | Qt::AlignLeft, label);
    return image;
}

// Rolling hills in the blues of the window's gradient, with a few stars above: the left picture
// rises towards the window's corner, the right one is its mirror with a crescent moon.
QImage hills(bool right)
{
    const int w = 360, h = 150;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (right) {
        p.translate(w, 0);
        p.scale(-1, 1);
    }
    const struct {
        double base, amplitude, period, phase;
        QColor colour;
    } layers[] = {
        {70, 26, 260, 0.6, QColor(155, 190, 248, 150)},
        {95, 22, 200, 2.1, QColor(110, 156, 232, 200)},
        {120, 16, 150, 4.0, QColor(70, 120, 210, 235)},
    };
    for (const auto &layer : layers) {
        QPainterPath path;
        path.moveTo(0, h);
        for (int x = 0; x <= w; x += 4) {
            const double fade = 1.0 - double(x) / w; // higher towards the corner
            const double y = layer.base - fade * 40 + layer.amplitude * std::sin(x / layer.period * 2 * M_PI + layer.phase);
            // Down to the window's edge at the inner end, so the picture has no visible border.
            const double t = std::clamp((double(x) / w - 0.55) / 0.45, 0.0, 1.0);
            const double taper = 1.0 - t * t * (3 - 2 * t);
            path.lineTo(x, h - (h - y) * taper);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, layer.colour);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    const QPointF stars[] = {{40, 18}, {96, 34}, {150, 12}};
    for (const QPointF &star : stars) {
        QPainterPath sparkle;
        for (int i = 0; i < 8; ++i) {
            const double r = i % 2 ? 2.0 : 6.0, a = i * M_PI / 4;
            const QPointF pt = star + QPointF(r * std::cos(a), r * std::sin(a));
            i ? sparkle.lineTo(pt) : sparkle.moveTo(pt);
        }
        sparkle.closeSubpath();
        p.fillPath(sparkle, QColor(255, 214, 90));
    }
    if (right) {
        QPainterPath moon;
        moon.addEllipse(QPointF(60, 40), 20, 20);
        QPainterPath bite;
        bite.addEllipse(QPointF(70, 34), 17, 17);
        p.fillPath(moon.subtracted(bite), QColor(255, 236, 160));
    }
    return image;
}

// A 16 by 16 double-headed arrow along a diagonal, white with a dark outline, its middle on
// the hot spot (8, 8). `rising` points to the top right and bottom left.
QImage resizeCursor(bool rising)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (rising) {
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QPainterPath arrow;
    arrow.moveTo(1.5, 1.5);
    arrow.lineTo(7, 1.5);
    arrow.lineTo(5, 3.5);
    arrow.lineTo(12.5, 11);
    arrow.lineTo(14.5, 9);
    arrow.lineTo(14.5, 14.5);
    arrow.lineTo(9, 14.5);
    arrow.lineTo(11, 12.5);
    arrow.lineTo(3.5, 5);
    arrow.lineTo(1.5, 7);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return image;
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;
    for (bool on : {false, true}) {
        const QString state = on ? QStringLiteral("on") : QStringLiteral("off");
        ok &= save(roundButton(kRed, on, recordGlyph), folder, QStringLiteral("record") + state);
        ok &= save(roundButton(kRed, on, stopGlyph), folder, QStringLiteral("stop") + state);
        ok &= save(roundButton(kBlue, on, playGlyph), folder, QStringLiteral("play") + state);
        ok &= save(roundButton(kBlue, on, pauseGlyph), folder, QStringLiteral("pause") + state);
        // Named for the reading's state: "readstop" while no sentence plays (the button starts
        // one), "readstart" while one plays (the button stops it).
        ok &= save(roundButton(kBlue, on, speakerGlyph), folder, QStringLiteral("readstop") + state);
        ok &= save(roundButton(kBlue, on, stopGlyph), folder, QStringLiteral("readstart") + state);
        ok &= save(modeTab(QStringLiteral("Record"), on, recordGlyph), folder, QStringLiteral("recordmode") + state);
        ok &= save(modeTab(QStringLiteral("Play"), on, playGlyph), folder, QStringLiteral("playbackmode") + state);
    }
    ok &= save(hills(false), folder, QStringLiteral("bg_left"));
    ok &= save(hills(true), folder, QStringLiteral("bg_right"));
    ok &= save(resizeCursor(false), folder, QStringLiteral("ResizeCursorNW"));
    ok &= save(resizeCursor(true), folder, QStringLiteral("ResizeCursorNE"));
    return ok ? 0 : 1;
}
