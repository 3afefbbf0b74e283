// Draws the pictures the application's windows show into resources/Images: the splash, the two
// tab images, the tick and cross of the equipment check, the placeholder portrait and the
// window captions. Run: draw_app_images <resources/Images folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

// Colours shared by the drawings below; the ones used in a single picture are mostly written in
// place.
const QColor kInk(0x2b, 0x3a, 0x55);
const QColor kCream(0xf4, 0xef, 0xe2);
const QColor kLeaf(0x4f, 0x9d, 0x69);
const QColor kBerry(0xd9, 0x48, 0x4f);
const QColor kSky(0x8e, 0xc5, 0xfc);

// The fill is needed because a new QImage holds undefined pixels. 2835 dots per metre is 72 dots
// per inch (2835 x 0.0254 = 72.0).
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::transparent);
    return image;
}

// Sized in pixels, so lettering does not depend on the image's resolution. Where the family is not
// installed Qt substitutes another, and the text widths change with it.
QFont font(int pixels, bool bold = true)
{
    QFont f(QStringLiteral("Comic Neue"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Takes the name without its suffix; the .png added here also tells QImage which format to write.
bool save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A night sky over a hill, a film strip and the name: the splash.
QImage splash()
{
    QImage image = canvas(480, 320);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, 480, 320), 22, 22);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(1, QColor(0x5a, 0x4e, 0x8c));
    p.fillPath(frame, sky);
    // Stays in force for the rest of the picture, and trims the hill's square bottom corners to
    // the rounded frame.
    p.setClipPath(frame);
    // Stars in a fixed scatter, so the picture rebuilds byte for byte.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 250, 220));
    for (int i = 0; i < 40; ++i) {
        // The remainders wrap the steps back into the sky: star 5 lands at x 486.55 - 480 = 6.55
        // and y 265.85 - 170 = 95.85, with radius 0.8 + 2 x 0.6 = 2. Keeping y under 170 holds the
        // stars above the hill.
        const double x = std::fmod(i * 97.31, 480.0);
        const double y = std::fmod(i * 53.17, 170.0);
        const double r = 0.8 + (i % 3) * 0.6;
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // The moon.
    QRadialGradient moon(QPointF(390, 72), 40);
    moon.setColorAt(0, QColor(255, 248, 214));
    moon.setColorAt(1, QColor(240, 222, 160));
    p.setBrush(moon);
    p.drawEllipse(QPointF(390, 72), 36, 36);
    // The hill.
    QPainterPath hill;
    hill.moveTo(0, 250);
    // A curve stays within the span of its control points, so the hilltop cannot rise above y =
    // 190.
    hill.cubicTo(120, 190, 300, 210, 480, 240);
    hill.lineTo(480, 320);
    hill.lineTo(0, 320);
    hill.closeSubpath();
    p.setBrush(QColor(0x2f, 0x5d, 0x50));
    p.drawPath(hill);
    // A film strip across the middle.
    p.save();
    // Moving the origin to the strip's centre first makes the rotation tilt it about its own
    // middle; -6 degrees lifts the right end. The coordinates up to restore count from that
    // centre.
    p.translate(240, 150);
    p.rotate(-6);
    p.setBrush(QColor(0x22, 0x22, 0x2a));
    p.drawRoundedRect(QRectF(-200, -34, 400, 68), 6, 6);
    p.setBrush(kCream);
    // Makes 18 pairs of holes, from -190 to 184. The last ends at 194, inside the strip's edge at
    // 200.
    for (int x = -190; x < 190; x += 22) {
        p.drawRect(QRectF(x, -29, 10, 7));
        p.drawRect(QRectF(x, 22, 10, 7));
    }
    // Text is drawn with the pen, which has been off since the stars. The restore below switches
    // it off again, so the tagline has to set it once more.
    p.setPen(kCream);
    p.setFont(font(46));
    p.drawText(QRectF(-200, -24, 400, 48), Qt::AlignCenter, QStringLiteral("Tandrel"));
    p.restore();
    p.setPen(kCream);
    p.setFont(font(17, false));
    p.drawText(QRectF(0, 196, 480, 30), Qt::AlignCenter, QStringLiteral("Play the story. Star in the movie."));
    return image;
}

// Rounded at the top and square at the bottom. The outline runs along the image's edge, so half
// the pen's width falls outside: the active tab's 2-pixel line shows as 1.
QImage tab(bool active)
{
    QImage image = canvas(160, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(0, 40);
    path.lineTo(0, 12);
    path.quadTo(0, 0, 12, 0);
    path.lineTo(148, 0);
    path.quadTo(160, 0, 160, 12);
    path.lineTo(160, 40);
    path.closeSubpath();
    if (active) {
        p.fillPath(path, QColor(0xce, 0xde, 0xff));
        p.setPen(QPen(kInk, 2));
    } else {
        p.fillPath(path, QColor(0xe6, 0xe4, 0xde));
        p.setPen(QPen(QColor(0x9a, 0x98, 0x92), 1.5));
    }
    // No brush is set, so this strokes the outline and leaves the fill alone.
    p.drawPath(path);
    return image;
}

QImage tick()
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kLeaf);
    p.drawEllipse(QRectF(1, 1, 22, 22));
    // Switched on after the disc is drawn, so the disc gets no white rim.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QList<QPointF>{{6.5, 12.5}, {10.5, 16.5}, {17.5, 8}});
    return image;
}

// Uses the same canvas and disc as the tick, so one can replace the other without a shift.
QImage cross()
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBerry);
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // Both strokes cross at (12, 12), the centre of the disc.
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 8), QPointF(8, 16));
    return image;
}

// A head and shoulders in soft grey on a pale ground: who plays this part is still open.
QImage placeholderPortrait()
{
    QImage image = canvas(320, 240);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Covers the transparent canvas completely, so this picture has no see-through parts.
    p.fillRect(image.rect(), QColor(0xe9, 0xec, 0xf2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb4, 0xbb, 0xc8));
    p.drawEllipse(QPointF(160, 100), 46, 52);
    QPainterPath shoulders;
    shoulders.moveTo(70, 240);
    // The curve does not reach its control points: it peaks halfway, at y = (240 + 3 x 170 + 3 x
    // 170 + 240) / 8 = 187.5.
    shoulders.cubicTo(80, 170, 240, 170, 250, 240);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    return image;
}

// The canvas has a fixed width, so text wider than 420 pixels is cut off at the right.
QImage caption(const QString &text)
{
    QImage image = canvas(420, 56);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font(34));
    // The faint shadow goes down first, 3 pixels right and down, so that the ink covers it where
    // they overlap.
    p.setPen(QColor(0, 0, 0, 60));
    p.drawText(QRectF(3, 3, 420, 56), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, 420, 56), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.setPen(QPen(kSky, 4, Qt::SolidLine, Qt::RoundCap));
    // Measured with the font used for drawing, or the underline would not match the words.
    const int width = QFontMetrics(font(34)).horizontalAdvance(text);
    // The cap at 416 leaves room for the round line end, which adds 2 pixels. A text 500 wide gets
    // a line that stops at 416, and a shorter one is underlined to its own width.
    p.drawLine(QPointF(2, 50), QPointF(std::min(width, 416), 50));
    return image;
}

}

int main(int argc, char **argv)
{
    // Set before the application object, which the fonts need, so the pictures can be drawn
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_app_images <resources/Images>\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself along with missing parents, and succeeds if it is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // The chain stops at the first failed save: later pictures are not even drawn, while those
    // already written stay. File names are independent of the lettering, as with "Equipment check"
    // in caption-projects.png.
    const bool ok = save(splash(), dir, QStringLiteral("splash")) && save(tab(true), dir, QStringLiteral("Tab-A"))
        && save(tab(false), dir, QStringLiteral("Tab-N")) && save(tick(), dir, QStringLiteral("indi_tick"))
        && save(cross(), dir, QStringLiteral("indi_cross")) && save(placeholderPortrait(), dir, QStringLiteral("NSUser"))
        && save(caption(QStringLiteral("Equipment check")), dir, QStringLiteral("caption-projects"))
        && save(caption(QStringLiteral("Choose a story")), dir, QStringLiteral("caption-stories"))
        && save(caption(QStringLiteral("Choose your cast")), dir, QStringLiteral("caption-castings"))
        && save(caption(QStringLiteral("Publish your movie")), dir, QStringLiteral("caption-publish"));
    return ok ? 0 : 1;
}
