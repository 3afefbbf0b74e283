// Renders a scene script, or a page of a story, through the layer tree to a PNG, the way the
// hosts show pages: at a given scene time and size, with an optional face and a movie for the
// video and webcam layers. A contact-sheet mode puts several scripts at three moments on one
// sheet, for looking over a set of scripts at once.
//
//   render_scene [options] SCRIPT -o OUT.png
//   render_scene [options] --story STORY.xml --page N -o OUT.png
//   render_scene [options] --contact-sheet OUT.png SCRIPT...
// A credit style or a text layout (--kind credit or layout) replays the story page that --story
// and --page name; a closing page (--kind closing) names that story's author, illustrator and
// reader. --kind auto reads each script as the bundle's place for it says (credit/, layout/,
// closing), so one sheet shows every trailer script.
#include "platform/layertree/LayerNode.h"
#include "platform/layertree/LayerRenderer.h"
#include "platform/layertree/LayerTransaction.h"
#include "platform/movie/VideoFrameReader.h"
#include "story/faces/TDSceneFaceProfile.h"
#include "story/layers/TDFaceLayer.h"
#include "story/layers/TDImageLayer.h"
#include "story/layers/TDProcessLayer.h"
#include "story/layers/TDVideoLayer.h"
#include "story/library/TDCharacter.h"
#include "story/library/TDStory.h"
#include "story/scenes/TDClosingScene.h"
#include "story/scenes/TDCompositeScene.h"
#include "story/scenes/TDCreditScene.h"
#include "story/scenes/TDRecordScene.h"
#include "story/scenes/TDTextScene.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
struct Face
{
    QImage image;
    QRectF rect;              // page fractions, y up
    std::optional<TDFace> record;
};

struct Options
{
    QSize size{640, 480};
    Face face;
    // Face records by time; the face rectangle follows each record.
    std::unique_ptr<TDSceneFaceProfile> faceProfile;
    QString movie;
    QString kind;
    // The story page that a credit or layout replays, and its story, which names the closing page.
    TDRecordScene *replay = nullptr;
    TDStory *story = nullptr;
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "render_scene: %s\n", qUtf8Printable(message));
    std::exit(1);
}

std::vector<double> numbers(const QString &text, qsizetype count, const char *what)
{
    std::vector<double> values;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        values.push_back(piece.trimmed().toDouble(&ok));
        if (!ok)
            fail(QStringLiteral("%1: not a number: %2").arg(what, piece));
    }
    if (count > 0 && static_cast<qsizetype>(values.size()) != count)
        fail(QStringLiteral("%1 takes %2 numbers").arg(what).arg(count));
    return values;
}

// The face record of corners given as eight numbers, or the corners of a rectangle.
TDFace faceRecord(const std::vector<double> &v)
{
    TDFace face;
    face.setHasFace(true);
    face.setPt1(QPointF(v[0], v[1]));
    face.setPt2(QPointF(v[2], v[3]));
    face.setPt3(QPointF(v[4], v[5]));
    face.setPt4(QPointF(v[6], v[7]));
    return face;
}

TDFace faceRecord(const QRectF &r)
{
    return faceRecord({r.left(), r.bottom(), r.left(), r.top(), r.right(), r.bottom(), r.right(), r.top()});
}

// Hands the face to the face-carrying layers, one level into process layers, as hosts do.
void feedFace(const TDScene::Layers &layers, const Face &face, bool intoProcessLayers = true)
{
    for (const auto &layer : layers) {
        if (auto *image = dynamic_cast<TDImageLayer *>(layer.get()); image && image->requiresFace()) {
            image->setFaceImage(face.image);
            image->setFaceRect(face.rect);
            image->setFaceInfo(face.record);
        } else if (auto *faceLayer = dynamic_cast<TDFaceLayer *>(layer.get())) {
            faceLayer->setFace(face.image, face.rect);
        } else if (auto *process = dynamic_cast<TDProcessLayer *>(layer.get()); process && intoProcessLayers) {
            if (process->sourceScene() && process->sourceScene()->currentScene())
                feedFace(process->sourceScene()->currentScene()->layers(), face, false);
        }
    }
}

void giveMovie(const TDScene::Layers &layers, const Options &options)
{
    for (const auto &layer : layers) {
        auto *video = dynamic_cast<TDVideoLayer *>(layer.get());
        if (!video || options.movie.isEmpty())
            continue;
        QString error;
        auto reader = VideoFrameReader::open(options.movie, options.size, &error);
        if (!reader)
            fail(QStringLiteral("%1: %2").arg(options.movie, error));
        video->setMovie(std::move(reader));
    }
}

// One scene shown on a root of the output size, laid out once and drawn at any time.
class Stage
{
public:
    Stage(TDScene &scene, const Options &options) : m_scene(scene), m_options(options)
    {
        if (scene.isEmpty())
            scene.load();
        if (scene.layers().empty())
            std::fprintf(stderr, "render_scene: %s makes no layers for this kind of scene\n",
                         qUtf8Printable(scene.scriptPath()));
        m_root.setFrame(QRectF(QPointF(0, 0), options.size));
        LayerTransaction transaction;
        for (const auto &layer : scene.layers()) {
            if (!layer->graphicLayer())
                layer->createGraphicLayer(m_root.bounds());
            m_root.addChild(layer->graphicLayer());
        }
        scene.updateLayout(scene.startStamp(), m_root.bounds());
        giveMovie(scene.layers(), options);
    }

    QImage draw(double time)
    {
        m_scene.update(m_scene.startStamp() + time);
        Face face = m_options.face;
        if (m_options.faceProfile) {
            face.record = m_options.faceProfile->faceAtStamp(time);
            if (face.record)
                face.rect = face.record->boundingRect();
        }
        if (!face.image.isNull())
            feedFace(m_scene.layers(), face);
        return LayerRenderer::image(m_root, Qt::black);
    }

private:
    TDScene &m_scene;
    const Options &m_options;
    LayerNode m_root;
};

// A scene that takes every layer type that scripts name, webcam layers included.
class AnyScene : public TDScene
{
protected:
    std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes) override
    {
        return newLayer(type, attributes);
    }
};

// The kind of scene that reads a script of the bundle's trailers, by where the script lies.
QString bundleKind(const QFileInfo &file)
{
    const QString folder = file.absoluteDir().dirName();
    if (folder == u"credit")
        return QStringLiteral("credit");
    if (folder == u"layout")
        return QStringLiteral("layout");
    if (file.completeBaseName() == u"closing")
        return QStringLiteral("closing");
    return QStringLiteral("plain");
}

// The scene a script is read into. "record" reads it as a story page does (face layers, process
// layers that take the layers before them); "plain" as the dedication page; "credit", "layout"
// and "closing" as the credit styles, text layouts and closing page of the published movie;
// "any" takes every layer type, to look at a script whose own scene class is not at hand.
std::unique_ptr<TDScene> sceneForScript(const Options &options, const QString &path)
{
    const QFileInfo file(path);
    const QString kind = options.kind == u"auto" ? bundleKind(file) : options.kind;
    if (!file.isFile() || !file.isReadable())
        fail(QStringLiteral("cannot read %1").arg(path));
    if ((kind == u"credit" || kind == u"layout") && !options.replay)
        fail(QStringLiteral("%1 is read as a %2, which replays a story page: give --story and --page").arg(path, kind));
    const QString script = file.absoluteFilePath();
    if (kind == u"credit") {
        auto credit = std::make_unique<TDCreditScene>();
        credit->setScriptPath(script);
        credit->load();
        credit->appendSceneSegment(options.replay);
        return credit;
    }
    if (kind == u"layout") {
        auto layout = std::make_unique<TDTextScene>();
        layout->setScriptPath(script);
        layout->load();
        layout->appendSceneSegment(options.replay);
        return layout;
    }
    std::unique_ptr<TDScene> scene;
    if (kind == u"record")
        scene = std::make_unique<TDRecordScene>();
    else if (kind.isEmpty() || kind == u"plain")
        scene = std::make_unique<TDScene>();
    else if (kind == u"closing")
        scene = std::make_unique<TDClosingScene>();
    else if (kind == u"any")
        scene = std::make_unique<AnyScene>();
    else
        fail(QStringLiteral("unknown scene kind %1 (plain, record, credit, layout, closing, auto, any)").arg(kind));
    scene->setScriptPath(script);
    if (auto *closing = dynamic_cast<TDClosingScene *>(scene.get()); closing && options.story) {
        closing->load();
        closing->updateText(*options.story);
    }
    return scene;
}

void save(const QImage &image, const QString &path)
{
    if (!image.save(path, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("%s\n", qUtf8Printable(path));
}

QImage contactSheet(const QStringList &scripts, const std::vector<double> &times, const Options &options)
{
    const int label = 22;
    const QSize cell = options.size;
    QImage sheet(cell.width() * static_cast<int>(times.size()), (cell.height() + label) * scripts.size(),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (qsizetype row = 0; row < scripts.size(); ++row) {
        auto scene = sceneForScript(options, scripts[row]);
        Stage stage(*scene, options);
        for (std::size_t column = 0; column < times.size(); ++column) {
            const QPoint at(cell.width() * static_cast<int>(column), (cell.height() + label) * static_cast<int>(row));
            painter.drawImage(at, stage.draw(times[column]));
            painter.drawText(QRect(at + QPoint(4, cell.height()), QSize(cell.width() - 8, label)),
                             Qt::AlignVCenter | Qt::AlignLeft,
                             QStringLiteral("%1 at %2 s").arg(QFileInfo(scripts[row]).fileName()).arg(times[column]));
        }
    }
    return sheet;
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a scene script or a story page to a PNG."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("Scene script(s) to render."));
    const QCommandLineOption out({"o", "output"}, "PNG to write.", "file");
    const QCommandLineOption time({"t", "time"}, "Scene time in seconds (default 0).", "seconds", "0");
    const QCommandLineOption size("size", "Page size (default 640x480).", "WxH", "640x480");
    const QCommandLineOption kind("kind", "How to read a script: plain (default), record, credit, layout, "
                                  "closing, auto (by the script's place in the bundle) or any.", "kind");
    const QCommandLineOption actor("actor", "Actor cast as the replayed page's first character.", "name");
    const QCommandLineOption story("story", "Story XML whose page to render (with --page).", "file");
    const QCommandLineOption page("page", "Page number, from 1.", "n");
    const QCommandLineOption faceImage("face-image", "Picture of the actor's face.", "file");
    const QCommandLineOption faceRect("face-rect", "Face rectangle in page fractions, y up.", "x,y,w,h");
    const QCommandLineOption facePoints("face-points", "Face record: top-left, bottom-left, top-right, "
                                        "bottom-right corners in page fractions, y up.", "x1,y1,...,x4,y4");
    const QCommandLineOption faceProfile("face-profile", "Face profile whose record at the time to use.", "plist");
    const QCommandLineOption movie("movie", "Movie for video and webcam layers, shown at the scene time.", "file");
    const QCommandLineOption sheet("contact-sheet", "Every script at three moments on one PNG.", "file");
    const QCommandLineOption moments("moments", "Times of a contact sheet (default 0,2.5,5).", "t1,t2,t3", "0,2.5,5");
    parser.addOptions({out, time, size, kind, actor, story, page, faceImage, faceRect, facePoints, faceProfile, movie,
                       sheet, moments});
    parser.process(app);

    Options options;
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    if (wh.size() != 2 || wh[0].toInt() < 1 || wh[1].toInt() < 1 || wh[0].toInt() > 4096 || wh[1].toInt() > 4096)
        fail(QStringLiteral("--size takes WxH, each from 1 to 4096"));
    options.size = QSize(wh[0].toInt(), wh[1].toInt());
    options.kind = parser.value(kind);
    options.movie = parser.value(movie);
    if (parser.isSet(faceProfile)) {
        options.faceProfile = std::make_unique<TDSceneFaceProfile>();
        options.faceProfile->setFilePath(parser.value(faceProfile));
        options.faceProfile->load();
        if (options.faceProfile->faceCount() == 0)
            fail(QStringLiteral("%1 holds no face records").arg(parser.value(faceProfile)));
    }
    if (parser.isSet(faceImage)) {
        options.face.image = QImage(parser.value(faceImage)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (options.face.image.isNull())
            fail(QStringLiteral("cannot read %1").arg(parser.value(faceImage)));
        // Either of the rectangle and the record can stand for the other; without both, the
        // face sits in the middle of the page.
        if (parser.isSet(facePoints))
            options.face.record = faceRecord(numbers(parser.value(facePoints), 8, "--face-points"));
        if (parser.isSet(faceRect)) {
            const auto r = numbers(parser.value(faceRect), 4, "--face-rect");
            options.face.rect = QRectF(r[0], r[1], r[2], r[3]);
        } else {
            options.face.rect = options.face.record ? options.face.record->boundingRect() : QRectF(0.35, 0.35, 0.3, 0.4);
        }
        if (!options.face.record)
            options.face.record = faceRecord(options.face.rect);
    }

    // A story page: the scene to render, or the page that credits and layouts replay.
    std::unique_ptr<TDStory> ownedStory;
    TDRecordScene *storyPage = nullptr;
    if (parser.isSet(story)) {
        if (!QFileInfo(parser.value(story)).isFile())
            fail(QStringLiteral("cannot read %1").arg(parser.value(story)));
        ownedStory = TDStory::storyWithContentsOfFile(parser.value(story));
        if (!ownedStory)
            fail(QStringLiteral("cannot read the story %1").arg(parser.value(story)));
        options.story = ownedStory.get();
        if (parser.isSet(page) || options.kind != u"closing") {
            const int number = parser.value(page).toInt();
            if (number < 1 || static_cast<std::size_t>(number) > ownedStory->scenes().size())
                fail(QStringLiteral("the story has %1 pages; --page takes 1 to that").arg(ownedStory->scenes().size()));
            storyPage = ownedStory->scenes()[number - 1].get();
        }
    }
    const bool replays = options.kind == u"credit" || options.kind == u"layout" || options.kind == u"auto";
    if (replays)
        options.replay = storyPage;
    if (parser.isSet(actor)) {
        if (!storyPage || storyPage->characters().empty())
            fail(QStringLiteral("--actor casts the first character of the --story page"));
        ownedStory->getCharacterWithName(storyPage->characters().front()->name())->setActor(parser.value(actor));
    }

    if (parser.isSet(sheet)) {
        if (parser.positionalArguments().isEmpty())
            fail(QStringLiteral("--contact-sheet needs scripts"));
        save(contactSheet(parser.positionalArguments(), numbers(parser.value(moments), 0, "--moments"), options),
             parser.value(sheet));
        return 0;
    }
    if (!parser.isSet(out))
        fail(QStringLiteral("-o OUT.png is required"));
    const double seconds = numbers(parser.value(time), 1, "--time")[0];

    std::unique_ptr<TDScene> ownedScene;
    TDScene *scene = nullptr;
    if (storyPage && !replays && parser.positionalArguments().isEmpty()) {
        scene = storyPage;
    } else {
        if (parser.positionalArguments().size() != 1)
            fail(QStringLiteral("one script to render (or --story and --page)"));
        ownedScene = sceneForScript(options, parser.positionalArguments().first());
        scene = ownedScene.get();
    }
    Stage stage(*scene, options);
    save(stage.draw(seconds), parser.value(out));
    return 0;
}
