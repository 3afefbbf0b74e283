#include "app/WidgetMap.h"

#include "recording/views/TDPlayerView.h"
#include "recording/views/TDRecordView.h"
#include "recording/views/TDTextView.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFile>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

QJsonArray rect(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

QString nameOf(const QWidget *w)
{
    return w ? (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
             : QString();
}

QJsonObject describe(const QWidget *w)
{
    QJsonObject o;
    o[QStringLiteral("class")] = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        o[QStringLiteral("name")] = w->objectName();
    QString text;
    if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
        text = b->text();
        if (b->isCheckable())
            o[QStringLiteral("checked")] = b->isChecked();
    } else if (const auto *l = qobject_cast<const QLabel *>(w)) {
        text = l->text();
        if (l->pixmap().isNull() == false)
            o[QStringLiteral("picture")] = true;
    } else if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
        text = e->text();
    } else if (const auto *c = qobject_cast<const QComboBox *>(w)) {
        text = c->currentText();
        o[QStringLiteral("index")] = c->currentIndex();
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i)
            items.append(c->itemText(i));
        o[QStringLiteral("items")] = items;
    } else if (const auto *t = qobject_cast<const QTextEdit *>(w)) {
        text = t->toPlainText();
    } else if (const auto *p = qobject_cast<const QPlainTextEdit *>(w)) {
        text = p->toPlainText();
    } else if (const auto *s = qobject_cast<const QAbstractSlider *>(w)) {
        o[QStringLiteral("value")] = s->value();
        o[QStringLiteral("maximum")] = s->maximum();
    }
    if (text.isEmpty())
        text = w->accessibleName();
    if (!text.isEmpty())
        o[QStringLiteral("text")] = text.left(200);
    o[QStringLiteral("rect")] = rect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    // The placed face, which the user drags (the view's own coordinates are y up).
    if (const auto *player = qobject_cast<const TDPlayerView *>(w)) {
        const QRectF f = player->faceBounds();
        if (!f.isEmpty())
            o[QStringLiteral("face")] = rect(QRectF(w->mapToGlobal(QPointF(f.x(), w->height() - f.y() - f.height())), f.size()).toRect());
    }
    // How the page's text reads: its line count and where the lines fall.
    if (const auto *text = qobject_cast<const TDTextView *>(w); text && !text->lines().empty()) {
        QRectF block;
        for (const TDTextViewLine &line : text->lines())
            block |= line.bounds();
        o[QStringLiteral("lines")] = int(text->lines().size());
        o[QStringLiteral("textRect")] = rect(QRectF(w->mapToGlobal(QPointF(block.x(), w->height() - block.y() - block.height())), block.size()).toRect());
    }
    // A control a layout gives less room than its text or picture needs shows them cut; one of
    // a fixed size was drawn for that size.
    const bool fixedSize = w->minimumSize() == w->maximumSize();
    if (!fixedSize && (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLabel *>(w)
                       || qobject_cast<const QComboBox *>(w))) {
        const QSize least = w->minimumSizeHint();
        if (least.isValid() && (w->width() < least.width() || w->height() < least.height()))
            o[QStringLiteral("clipped")] = true;
    }
    // Whether the camera runs, and how many of its frames came too late to keep: a script
    // records only once it runs, and reports what a busy machine dropped.
    if (const auto *record = qobject_cast<const TDRecordView *>(w)) {
        if (const TDRecorder *recorder = record->recorder()) {
            const int state = recorder->state();
            o[QStringLiteral("streaming")] = state >= TDRecorder::Streaming && state <= TDRecorder::StopRequested;
            o[QStringLiteral("framesDropped")] = qint64(recorder->framesDropped());
        }
    }
    if (!w->isEnabled())
        o[QStringLiteral("disabled")] = true;
    if (w->hasFocus())
        o[QStringLiteral("focus")] = true;
    return o;
}

// Each widget names its parent by its place in the list (-1: the window), so that a reader can
// tell siblings from a widget and what it holds.
void addChildren(const QWidget *parent, int parentIndex, QJsonArray &out)
{
    for (const QObject *child : parent->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        QJsonObject o = describe(w);
        o[QStringLiteral("parent")] = parentIndex;
        const int index = int(out.size());
        out.append(o);
        addChildren(w, index, out);
    }
}

QByteArray snapshot(qint64 tick)
{
    QJsonArray windows;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        QJsonObject o = describe(w);
        o[QStringLiteral("title")] = w->windowTitle();
        o[QStringLiteral("modal")] = w->windowModality() == Qt::ApplicationModal;
        o[QStringLiteral("active")] = w->isActiveWindow();
        o[QStringLiteral("opacity")] = w->windowOpacity();
        QJsonArray widgets;
        addChildren(w, -1, widgets);
        o[QStringLiteral("widgets")] = widgets;
        windows.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("windows")] = windows;
    root[QStringLiteral("activeModal")] = nameOf(QApplication::activeModalWidget());
    root[QStringLiteral("activeWindow")] = nameOf(QApplication::activeWindow());
    root[QStringLiteral("tick")] = double(tick);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

}

void WidgetMap::startFromEnvironment()
{
    const QString path = qEnvironmentVariable("TANDREL_WIDGET_MAP");
    if (path.isEmpty())
        return;
    auto *timer = new QTimer(qApp);
    auto tick = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [path, tick] {
        // Written at every tick, stamped, so a reader can tell a window standing still from a
        // program that has not run since its last map. No fsync: a map is thrown away at exit,
        // and a sync on a busy disk would hold the very main loop the map reports on.
        const QByteArray now = snapshot(++*tick);
        const QString temporary = path + QStringLiteral(".new");
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(now) != now.size())
            return;
        file.close();
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
    });
    timer->start(150);
}
