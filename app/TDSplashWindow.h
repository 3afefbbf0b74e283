#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPropertyAnimation;

// The splash shown at launch: it places itself, fades in over 1.0 s, waits 3.0 s, fades to
// 0.2 over 0.5 s and then tells whoever listens that the splash is over. It stays on screen,
// faint, until that listener closes it. Nothing restarts it.
class TDSplashWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double alphaValue READ alphaValue WRITE setAlphaValue)
public:
    using Completion = std::function<void(TDSplashWindow *)>;

    // Starts the fade-in at once. `version` fills "Version %1"; an empty one leaves the number out.
    explicit TDSplashWindow(const QString &version, QWidget *parent = nullptr);
    ~TDSplashWindow() override;

    // Told once, at the end of the fade-out; nothing is told when none is set.
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

    QString versionText() const;
    void updateVersion(const QString &version);

    void fadeIn();
    void fadeOut();

    static constexpr int kFadeInMs = 1000;
    static constexpr int kWaitMs = 3000;
    static constexpr int kFadeOutMs = 500;
    static constexpr double kFinalAlpha = 0.2;

private:
    void animationDidStop();
    void animate(double from, double to, int milliseconds);

    QLabel *m_versionTextField = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    double m_alpha = 1.0;
    Completion m_completion;
};
