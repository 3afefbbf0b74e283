/*
 * Shows an Alert as a QMessageBox, blocks in exec() until the user dismisses it, and maps the
 * clicked button to an Answer.
 */
#include "app/DialogAlerts.h"

#include <QMessageBox>
#include <QPushButton>

Alerts::Answer DialogAlerts::runModal(const Alert &alert)
{
    QMessageBox box;
    switch (alert.style) {
    case Style::Warning: box.setIcon(QMessageBox::Warning); break;
    case Style::Informational: box.setIcon(QMessageBox::Information); break;
    case Style::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QPushButton *alternate = nullptr;
    if (!alert.alternateButton.isEmpty())
        alternate = box.addButton(alert.alternateButton, QMessageBox::DestructiveRole);
    QPushButton *defaultButton =
        box.addButton(alert.defaultButton.isEmpty() ? QStringLiteral("OK") : alert.defaultButton, QMessageBox::AcceptRole);
    box.setDefaultButton(defaultButton);
    // Escape and the window's close button count as pressing the default button, so the
    // destructive alternate is chosen only by clicking it.
    box.setEscapeButton(defaultButton);
    box.exec();
    // Without an alternate button the answer is Default.
    return alternate && box.clickedButton() == alternate ? Answer::Alternate : Answer::Default;
}
