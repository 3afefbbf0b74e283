#pragma once

#include <QSlider>

// A slider that knows whether the user holds it, so a playing view leaves it where the user
// drags it instead of moving it with the playback.
class TDTimeSlider : public QSlider
{
    Q_OBJECT
public:
    explicit TDTimeSlider(QWidget *parent = nullptr);

    bool isEditing() const { return m_editing; }

protected:
    bool event(QEvent *event) override;

private:
    bool m_editing = false;
};
