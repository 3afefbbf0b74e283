#include "installer/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>

void MessageBoxAlerts::runModal(const Alert &alert)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Shelver"));
    box.setIcon(QMessageBox::Information);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    box.setDefaultButton(box.addButton(alert.defaultButton, QMessageBox::AcceptRole));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
