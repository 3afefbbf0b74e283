#pragma once

#include "platform/XmlEventReader.h"
#include "story/layers/TDLayer.h"
#include "story/layers/SceneScriptLimits.h"
#include "story/scenes/SceneStory.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class LayerNode;
class QPainter;
class TDRecordScene;

// One timed scene of the movie: a story page, the dedication, a trailer, the credits. It owns
// its layers, builds them from its scene script and drives them with scene-local time.
class TDScene
{
public:
    using Layers = std::vector<std::unique_ptr<TDLayer>>;

    TDScene();
    // From the attributes of a story's `scene` element: "name" and "script".
    explicit TDScene(const XmlAttributes &dictionary);
    virtual ~TDScene();
    TDScene(const TDScene &) = delete;
    TDScene &operator=(const TDScene &) = delete;

    // The picture at imagePath(), read anew each call; null when unreadable.
    virtual QImage image() const;
    virtual QString samplesPath() const;
    // The folder of the files that the scene script names; empty when there is none.
    virtual QString resourcePath() const;
    virtual bool isEmpty() const;
    virtual bool isAnimated() const;
    virtual bool isComposited() const;
    virtual void unload();
    // Reads the scene script and appends its layers; a second call appends a second set.
    virtual void load();
    // The scene-script reader's callbacks.
    virtual void parserDidStartElement(const QString &elementName, const XmlAttributes &attributes);
    virtual void parserDidEndElement(const QString &elementName);
    // The 1-based place in the story's pages followed by a full stop; empty when the story
    // does not list the scene.
    virtual QString index() const;
    // The label the scene is listed under: "Page N", or the title.
    virtual QString pageNumber() const;
    // Draws every layer's content into `context` under the scene's lock.
    virtual void drawLayer(LayerNode *layer, QPainter &context);
    virtual void reset();
    // Elements inside the scene's `scene` element of the story XML; ignored here.
    virtual void didStartElement(const QString &elementName, const XmlAttributes &attributes);
    double endStamp() const { return m_startStamp + m_duration; }
    virtual bool isContainedInScene(double time) const;
    // Host time; layers get time - startStamp.
    virtual void update(double time);
    virtual void updateLayout(double time, const QRectF &bounds);
    // Fills the painter's clip area black and draws every layer into it.
    virtual void render(QPainter &context);
    virtual void generateThumbnail();
    virtual void refresh();

    // What a host asks of the scene it shows, each kind answering for itself.
    // The recorded page the scene stands for, whose thumbnail and face colour it takes: a page
    // itself, the page a credit or text layout replays; null for every other scene.
    virtual TDRecordScene *carriedPage() { return nullptr; }
    // The recorded page whose face track the scene shows now: a page itself; for a credit or
    // text layout the replayed page once its composite has made it current. Null otherwise.
    virtual TDRecordScene *facePage() { return nullptr; }
    // Seconds of the face track per second of this scene: below 1 where a shorter recording
    // is stretched over it.
    virtual float stretchRatio() const { return 1.0f; }
    // True when the scene's video layers show the movie frame under it.
    virtual bool showsMovieFrame() const { return false; }
    // The scene whose picture stands for this one in a list of scenes: the carried page, or
    // the scene itself; null for a scene listed without a picture.
    virtual const TDScene *thumbnailSource() const { return this; }
    // The node whose drawing makes that picture; null for the host's whole tree.
    virtual const LayerNode *thumbnailLayer() const { return nullptr; }

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString scriptPath() const { return m_scriptPath; }
    void setScriptPath(const QString &path) { m_scriptPath = path; }
    QString content() const { return m_content; }
    void setContent(const QString &content) { m_content = content; }
    const Layers &layers() const { return m_layers; }
    void setLayers(Layers layers);
    // Hands the layers to the caller, leaving the scene empty.
    Layers takeLayers();
    void appendLayer(std::unique_ptr<TDLayer> layer) { m_layers.push_back(std::move(layer)); }
    // The story that lists the scene; not owned.
    SceneStory *story() const { return m_story; }
    void setStory(SceneStory *story) { m_story = story; }
    virtual QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    virtual QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString &path) { m_imagePath = path; }
    double startStamp() const { return m_startStamp; }
    void setStartStamp(double stamp) { m_startStamp = stamp; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }
    QString thumbPath() const { return m_thumbPath; }
    void setThumbPath(const QString &path) { m_thumbPath = path; }
    bool requiresWebcam() const { return m_requiresWebcam; }
    void setRequiresWebcam(bool webcam) { m_requiresWebcam = webcam; }

protected:
    // Makes the layer for a `layer` element of the given "type", set up for this scene, or
    // null when the scene does not take that type. Each scene class names the types it takes.
    virtual std::unique_ptr<TDLayer> makeLayer(const QString &type, const XmlAttributes &attributes);
    // A layer of any type that scripts name, set up for this scene: pictures and faces read
    // from its resource folder (see LayerFactory).
    std::unique_ptr<TDLayer> newLayer(const QString &type, const XmlAttributes &attributes) const;
    // The file that load() reads: scriptPath when absolute, else inside the story's folder.
    QString scriptFile() const;
    // The scene's place in its story's pages from 0; -1 without a story or when it is not listed.
    qsizetype positionInStory() const;
    // The layer whose `layer` element is being read; null between layers.
    TDLayer *m_parsingLayer = nullptr;
    // The allowance of the script being read, which every layer made from it shares; a fresh
    // one when elements arrive outside load().
    const std::shared_ptr<SceneScriptLimits> &scriptLimits();

private:
    QString m_name;
    QString m_scriptPath;
    QString m_content;
    Layers m_layers;
    SceneStory *m_story = nullptr;
    QString m_title;
    QString m_imagePath;
    double m_startStamp = 0.0;
    double m_duration = 0.0;
    QString m_thumbPath;
    bool m_requiresWebcam = false;
    std::shared_ptr<SceneScriptLimits> m_scriptLimits;
    std::recursive_mutex m_drawLock;
};
