/*
 * Runs the launch picture through a single reused property animation on the window's alpha. The
 * constructor sizes the window from the picture, places it on a screen and starts the fade-in.
 * Each end of the animation arrives at animationDidStop, which tells the two fades apart by the
 * alpha reached: full alpha schedules the fade-out, anything less reports completion.
 */
#include "app/TDSplashWindow.h"

#include "app/NamedImages.h"
#include "app/TDFrameWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TDSplashWindow::TDSplashWindow(const QString &version, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    const QImage picture = NamedImages::image(QStringLiteral("splash"));
    const QSize size = picture.isNull() ? QSize(480, 320) : picture.size();
    auto *background = new QLabel(this);
    background->setPixmap(QPixmap::fromImage(picture));
    background->setGeometry(QRect(QPoint(0, 0), size));
    m_versionTextField = new QLabel(this);
    m_versionTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_versionTextField->setStyleSheet(QStringLiteral("color: #f4efe2; font-size: 13px;"));
    // For the 480 by 320 fallback this gives x 260 and y 286, so the text ends 20 pixels from the
    // right edge and 12 from the bottom.
    m_versionTextField->setGeometry(size.width() - 220, size.height() - 34, 200, 22);

    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    setGeometry(TDFrameWindow::placedFrame(size, screen ? screen->geometry() : QRect(QPoint(0, 0), size)));
    fadeIn();
    updateVersion(version);
}

TDSplashWindow::~TDSplashWindow() = default;

void TDSplashWindow::setAlphaValue(double alpha)
{
    // Stored even where the platform shows no opacity, because animationDidStop decides from this
    // value.
    m_alpha = alpha;
    // Platforms without window opacity (the offscreen one) only complain about it.
    static const bool supported = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (supported)
        setWindowOpacity(alpha);
}

QString TDSplashWindow::versionText() const
{
    return m_versionTextField->text();
}

void TDSplashWindow::updateVersion(const QString &version)
{
    m_versionTextField->setText(QStringLiteral("Version %1").arg(version));
}

void TDSplashWindow::animate(double from, double to, int milliseconds)
{
    if (!m_animation) {
        m_animation = new QPropertyAnimation(this, "alphaValue", this);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QPropertyAnimation::finished, this, &TDSplashWindow::animationDidStop);
    }
    // Stopping a run before its end emits no finished signal, so animationDidStop is not entered
    // for it.
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->setDuration(milliseconds);
    setAlphaValue(from);
    m_animation->start();
}

void TDSplashWindow::fadeIn()
{
    animate(0.0, 1.0, kFadeInMs);
}

void TDSplashWindow::fadeOut()
{
    animate(1.0, kFinalAlpha, kFadeOutMs);
}

void TDSplashWindow::animationDidStop()
{
    // Interpolation can miss the end value by a rounding step; the end is the end.
    setAlphaValue(m_animation->endValue().toDouble());
    // The exact comparison works because the end value has just been assigned, not interpolated.
    // It relies on kFinalAlpha being below 1.0; otherwise the fades would repeat.
    if (m_alpha == 1.0) {
        QTimer::singleShot(kWaitMs, this, &TDSplashWindow::fadeOut);
        return;
    }
    if (m_completion)
        m_completion(this);
}
