// Turns a help text written in simple HTML into the PDF document that a window's help button
// opens. Pictures the text names (<img src="recordoff.png">) are looked up in the pictures
// folder, so the help shows the very buttons of the window.
//   make_help <text.html> <document.pdf> [pictures folder]
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {

// The look every help document shares: one family of fonts, blue headings, roomy lines.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans"; font-size: 11pt; color: #1d2733; }
h1 { font-size: 22pt; color: #3a6ec8; margin-bottom: 4pt; }
h2 { font-size: 14pt; color: #3a6ec8; margin-top: 14pt; margin-bottom: 4pt; }
p, li { line-height: 130%; }
td { padding: 4pt; vertical-align: middle; }
.tip { background-color: #eef3fd; }
)";

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <text.html> <document.pdf> [pictures folder]\n", argv[0]);
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString pictures = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QFileInfo(source).absolutePath();

    QTextDocument document;
    document.setDefaultStyleSheet(QString::fromLatin1(kStyle));
    document.setBaseUrl(QUrl::fromLocalFile(QDir(pictures).absolutePath() + QLatin1Char('/')));
    document.setHtml(QString::fromUtf8(source.readAll()));

    const QString output = QString::fromLocal8Bit(argv[2]);
    QPdfWriter writer(output);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("Tandrel"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                     QPageLayout::Millimeter));
    writer.setResolution(96);
    document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    document.print(&writer);
    if (!QFileInfo(output).size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
