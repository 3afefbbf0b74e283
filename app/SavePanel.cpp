/*
 * Runs a modal save dialog for one file type and hands back the chosen path.
 */
#include "app/SavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

QString DialogSavePanel::run(const Request &request)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The movies folder can be unset or not yet created; the home folder stands in.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // For "Film" and "mov" the dialog proposes "Film.mov" and lists "*.mov".
    QFileDialog dialog(nullptr, request.title, QDir(folder).filePath(request.fileName + QLatin1Char('.') + request.fileType),
                       QStringLiteral("Movie (*.%1)").arg(request.fileType));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(request.fileType);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
