#include "platform/layertree/LayerNode.h"
#include "story/scenes/TDRecordScene.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A page's scene script, read as a record page reads it (process layers take the layers before
// them into pages of their own), then shown and played the way hosts do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Scenes read their scripts from files; one file per fuzzing process, removed at exit.
    static const QString script = [] {
        static std::string path;
        path = (QDir::tempPath() + QStringLiteral("/tandrel-fuzz-%1.xml").arg(getpid())).toStdString();
        std::atexit([] { unlink(path.c_str()); });
        return QString::fromStdString(path);
    }();
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    TDRecordScene page;
    page.setScriptPath(script);
    page.load();

    LayerNode root;
    root.setFrame(QRectF(0, 0, 64, 48));
    for (const auto &layer : page.layers()) {
        layer->createGraphicLayer(root.bounds());
        root.addChild(layer->graphicLayer());
    }
    page.updateLayout(0, root.bounds());
    page.updateLayout(0, root.bounds());
    for (double t : {-1.0, 0.0, 0.5, 3.0, 100.0})
        page.update(t);
    return page.containsProcessLayer() && page.faceColorKey() == 1u;
}
