#include "installer/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

void MessageBoxAlerts::runModal(const Alert &alert)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Shelver"));
    box.setIcon(QMessageBox::Information);
    // The texts can carry names from the package: never let them be taken for markup. The
    // informative text has no format setting of its own, so it goes in as escaped rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    box.setInformativeText(Qt::convertFromPlainText(alert.informativeText));
    box.setDefaultButton(box.addButton(alert.defaultButton, QMessageBox::AcceptRole));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
