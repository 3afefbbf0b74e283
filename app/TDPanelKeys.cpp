/*
 * Turns Return, Enter and Escape into button clicks for a plain window by filtering the window's
 * own key presses. A key that finds no button to press is passed on.
 */
#include "app/TDPanelKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {
bool pressable(const QAbstractButton *button)
{
    return button && button->isVisible() && button->isEnabled();
}
}

TDPanelKeys *TDPanelKeys::install(QWidget *window, QAbstractButton *cancel)
{
    return new TDPanelKeys(window, cancel);
}

// The window is the parent, so it owns the filter and the raw m_window cannot outlive it.
TDPanelKeys::TDPanelKeys(QWidget *window, QAbstractButton *cancel)
    : QObject(window)
    , m_window(window)
    , m_cancel(cancel)
{
    window->installEventFilter(this);
}

// Only keys no widget inside took reach the window, so a text editor keeps its Return and an
// open list its Escape.
bool TDPanelKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad's Enter carries KeypadModifier, which must not count as a held modifier; Ctrl,
    // Shift and the like still turn the key away.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    if (key->key() == Qt::Key_Escape) {
        // A null, hidden or disabled cancel button leaves Escape unhandled.
        if (!pressable(m_cancel))
            return false;
        m_cancel->click();
        return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    QPushButton *target = qobject_cast<QPushButton *>(QApplication::focusWidget());
    // The focus may lie in another window or on no push button; the first usable default button
    // then takes its place.
    if (!target || target->window() != m_window || !pressable(target)) {
        target = nullptr;
        for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
            if (button->isDefault() && pressable(button)) {
                target = button;
                break;
            }
        }
    }
    if (!target)
        return false;
    target->click();
    return true;
}
