#include "installer/MessageBoxAlerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// What a label puts on screen, as text: markup a label takes for rich text does not show.
QString shownText(const QLabel *label)
{
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

// Alert texts carry names from the package (entry names, paths): they are shown as written,
// never taken for markup, so a package cannot put a link or a picture into the alert.
TEST(MessageBoxAlerts, ShowTheirTextsAsWritten)
{
    const ShelverAlerts::Alert alert{QStringLiteral("Errur! <b>x</b>"), QStringLiteral("OK"),
                                     QStringLiteral("The story package holds a link: \"<a href=\"https://example.com\">fix</a>\".")};
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (!label->text().isEmpty() && label->pixmap().isNull())
                shown.append(shownText(label));
        }
        box->accept();
    });
    MessageBoxAlerts().runModal(alert);
    EXPECT_TRUE(shown.contains(alert.messageText)) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains(alert.informativeText)) << shown.join('\n').toStdString();
}
