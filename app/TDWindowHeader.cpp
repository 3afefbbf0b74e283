/*
 * Builds the top row of a window and gives that window the usable area of its screen. The add call
 * trims the caption picture, lays out caption, optional picture, project name and buttons from
 * left to right, and wires the buttons to the window or to the caller's callbacks. The returned
 * struct holds only the labels to be filled in later; it owns nothing, since the widgets belong to
 * the window that holds the layout.
 */
#include "app/TDWindowHeader.h"

#include "app/NamedImages.h"
#include "project/views/TDElidedLabel.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
// The caption pictures are drawn on a wide transparent strip; the row needs only the letters,
// and on a small screen the project's name needs the rest.
QImage withoutEmptyRight(const QImage &picture)
{
    // ARGB32 gives one QRgb per pixel, which the cast of each scan line relies on.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int right = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Each row is scanned from the right and stops at the furthest letter column found so far,
        // so later rows look only at what could widen the result.
        for (int x = image.width() - 1; x > right; --x) {
            if (qAlpha(row[x]) > 0) {
                right = x;
                break;
            }
        }
    }
    // With the last visible column at 199, the copy is 203 wide: 200 columns of letters and 3 of
    // margin, capped at the picture's width. A null picture is returned as it came.
    return image.isNull() ? picture : image.copy(0, 0, std::min(image.width(), right + 4), image.height());
}
}

TDWindowHeader TDWindowHeader::add(QWidget *window, QBoxLayout *layout, const QString &caption, bool withTitleImage,
                                   const std::function<void()> &help, const std::function<void()> &quit)
{
    TDWindowHeader header;
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    auto *captionView = new QLabel;
    captionView->setPixmap(QPixmap::fromImage(withoutEmptyRight(NamedImages::image(caption))));
    top->addWidget(captionView);
    if (withTitleImage) {
        header.titleImageView = new QLabel;
        header.titleImageView->setFixedSize(120, 80);
        header.titleImageView->setAlignment(Qt::AlignCenter);
        top->addWidget(header.titleImageView);
    }
    top->addStretch(1);
    // The project's name may be long: the row gives it what is left beside the buttons.
    header.projectLabel = new TDElidedLabel;
    header.projectLabel->setStyleSheet(QStringLiteral("font-size: 15px; color: #2b3a55;"));
    top->addWidget(header.projectLabel);
    top->addSpacing(20);
    auto *helpButton = new QPushButton(QStringLiteral("Help"));
    auto *minimize = new QPushButton(QStringLiteral("Minimize"));
    auto *quitButton = new QPushButton(QStringLiteral("Quit"));
    for (QPushButton *b : {helpButton, minimize, quitButton})
        top->addWidget(b);
    // The window is the context of these connections, so they end with it.
    QObject::connect(helpButton, &QPushButton::clicked, window, help);
    QObject::connect(minimize, &QPushButton::clicked, window, &QWidget::showMinimized);
    QObject::connect(quitButton, &QPushButton::clicked, window, quit);
    return header;
}

void TDWindowHeader::fillVisibleArea(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    window->setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800));
}
