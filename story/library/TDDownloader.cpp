#include "story/library/TDDownloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace {
constexpr int kStandardTransferTimeoutMs = 60000;
std::atomic<int> defaultTransferTimeoutMs{kStandardTransferTimeoutMs};

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kReadBufferSize = 1 * kMiB;
const QLatin1String kUnpackingFailed("Decompression failed");

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// Each manager starts a thread and a connection pool of its own, so the downloaders of a
// thread share one, made for the first of them and gone with the last (while the event loop
// still runs to finish its work).
struct ThreadNetwork {
    QNetworkAccessManager *manager = nullptr;
    int users = 0;
};
thread_local ThreadNetwork threadNetwork;

QNetworkAccessManager *acquireNetwork()
{
    if (!threadNetwork.manager)
        threadNetwork.manager = new QNetworkAccessManager;
    ++threadNetwork.users;
    return threadNetwork.manager;
}

void releaseNetwork(bool insideItsSignal)
{
    if (--threadNetwork.users > 0)
        return;
    if (insideItsSignal)
        threadNetwork.manager->deleteLater();
    else
        delete threadNetwork.manager;
    threadNetwork.manager = nullptr;
}

QString kindName(TDDownloader::Kind kind)
{
    switch (kind) {
    case TDDownloader::Kind::StoryList: return QStringLiteral("story list");
    case TDDownloader::Kind::StoryXML: return QStringLiteral("story description");
    case TDDownloader::Kind::Picture: return QStringLiteral("picture");
    case TDDownloader::Kind::Package: return QStringLiteral("story package");
    }
    return QString();
}
}

qint64 TDDownloader::sizeLimit(Kind kind)
{
    switch (kind) {
    case Kind::StoryList: return 8 * kMiB;
    case Kind::StoryXML: return 4 * kMiB;
    case Kind::Picture: return 16 * kMiB;
    case Kind::Package: return 2048 * kMiB;
    }
    return 0;
}

TDDownloader::TDDownloader()
    : m_alive(std::make_shared<char>())
{
}

TDDownloader::~TDDownloader()
{
    if (m_destroyed)
        *m_destroyed = true;
    // Inside one of the reply's or the timer's own signals neither may be deleted on the spot;
    // they go once control is back in the event loop.
    if (m_window) {
        m_window->stop();
        QObject::disconnect(m_window.get(), nullptr, nullptr, nullptr);
        if (m_destroyed)
            m_window.release()->deleteLater();
    }
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        m_reply->abort();
        if (m_destroyed)
            m_reply->deleteLater();
        else
            delete m_reply;
    }
    if (m_network)
        releaseNetwork(m_destroyed != nullptr);
}

int TDDownloader::transferTimeout() const
{
    return m_transferTimeoutMs > 0 ? m_transferTimeoutMs : defaultTransferTimeoutMs.load();
}

void TDDownloader::setDefaultTransferTimeout(int milliseconds)
{
    defaultTransferTimeoutMs = milliseconds > 0 ? milliseconds : kStandardTransferTimeoutMs;
}

void TDDownloader::downloadFromPath(const QString &address)
{
    downloadFromURL(urlFromPath(address));
}

QUrl TDDownloader::urlFromPath(const QString &address)
{
    QString escaped = address;
    escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return QUrl(escaped, QUrl::TolerantMode);
}

void TDDownloader::downloadFromURL(const QUrl &url)
{
    if (!m_errorSelector)
        throw SelectorNotAssigned("Error selector is not assigned.",
                                  "Please assign a selector to errorSelector. This selector needs to clean up the TDDownloader object afterwards.");
    if (!m_finishSelector)
        throw SelectorNotAssigned("Finish selector is not assigned.",
                                  "Please assign a selector to finishSelector. This selector needs to clean up the TDDownloader object afterwards.");

    releaseTransfer();
    m_data = QByteArray();
    m_received = 0;
    m_discardBody = false;

    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failLater({QNetworkReply::ProtocolUnknownError, 0,
                   QStringLiteral("Not a web address: %1").arg(url.toString())});
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_network)
        m_network = acquireNetwork();
    m_reply = m_network->get(request);
    // Without a bound the network thread reads as fast as the server sends and queues it all
    // for this thread, whatever is then kept of it: gigabytes before a cap could tell.
    m_reply->setReadBufferSize(kReadBufferSize);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, [this] { onMetaData(); });
    QObject::connect(m_reply, &QIODevice::readyRead, [this] { onReadyRead(); });
    QObject::connect(m_reply, &QNetworkReply::finished, [this] { onFinished(); });
    // A reply that cannot be unpacked may never finish once its read buffer is full (the
    // network layer reports the failure and stops): it ends when it is reported.
    QObject::connect(m_reply, &QNetworkReply::errorOccurred, [this] {
        if (m_reply && isUnpackingFailure())
            abortWith(unpackingFailure(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                       m_reply->errorString()));
    });

    if (!m_window) {
        m_window = std::make_unique<QTimer>();
        QObject::connect(m_window.get(), &QTimer::timeout, [this] { onWindowEnded(); });
    }
    m_receivedInWindow = 0;
    m_window->start(transferTimeout());
}

bool TDDownloader::call(const std::function<void()> &report)
{
    bool destroyed = false;
    bool *outer = m_destroyed;
    m_destroyed = &destroyed;
    report();
    if (destroyed) {
        if (outer)
            *outer = true;
        return false;
    }
    m_destroyed = outer;
    return true;
}

void TDDownloader::onMetaData()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    // Redirections are followed by the network layer; their bodies are not the resource.
    if (code >= 300 && code <= 399)
        return;
    // An error page is not the resource either: it is neither kept nor reported as data.
    m_discardBody = !isSuccessStatus(code);
    m_data = QByteArray();
    m_received = 0;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = length.isValid() ? length.toLongLong() : -1;
    if (expected > sizeLimit(m_kind)) {
        abortWith(tooLarge(code, QStringLiteral("is %1 bytes long, more than").arg(expected)));
        return;
    }
    if (!m_responseSelector)
        return;
    const Response response{m_reply->url(), code, expected};
    ResponseSelector selector = m_responseSelector;
    call([&] { selector(response); });
}

bool TDDownloader::onReadyRead()
{
    const QByteArray piece = m_reply->readAll();
    m_receivedInWindow += piece.size();
    if (piece.isEmpty())
        return true;
    m_received += piece.size();
    if (m_received > sizeLimit(m_kind)) {
        // Told no length, or a wrong one: the count is what holds, for an error page too.
        abortWith(tooLarge(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           QStringLiteral("is larger than")));
        return false;
    }
    if (m_discardBody)
        return true;
    if (m_kind != Kind::Package)
        m_data.append(piece);
    if (!m_dataSelector)
        return true;
    DataSelector selector = m_dataSelector;
    return call([&] { selector(piece); });
}

void TDDownloader::onWindowEnded()
{
    if (!m_reply) {
        m_window->stop();
        return;
    }
    if (m_receivedInWindow >= kMinimumBytesPerWindow) {
        m_receivedInWindow = 0;
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    abortWith({QNetworkReply::TimeoutError, status,
               QStringLiteral("The download from %1 brought %2 bytes in %3 s, too slow to go on.")
                   .arg(m_reply->url().toString())
                   .arg(m_receivedInWindow)
                   .arg(transferTimeout() / 1000.0),
               Error::Cause::Stalled});
}

void TDDownloader::onFinished()
{
    if (!m_reply)
        return;
    if (m_reply->bytesAvailable() > 0 && (!onReadyRead() || !m_reply))
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Error error;
    bool failed = false;
    const bool errorStatus = status > 0 && !isSuccessStatus(status);
    if (m_reply->error() != QNetworkReply::NoError && !(errorStatus && m_reply->error() >= QNetworkReply::ContentAccessDenied)) {
        failed = true;
        error = {int(m_reply->error()), status, m_reply->errorString()};
        if (isUnpackingFailure())
            error = unpackingFailure(status, m_reply->errorString());
    } else if (!isSuccessStatus(status)) {
        failed = true;
        error = {0, status, QStringLiteral("The server answered with status %1").arg(status), Error::Cause::Status};
    }
    releaseTransfer();
    if (failed) {
        m_data = QByteArray();
        ErrorSelector selector = m_errorSelector;
        call([&] { selector(error); });
    } else {
        FinishSelector selector = m_finishSelector;
        const QByteArray data = m_data;
        call([&] { selector(data); });
    }
}

bool TDDownloader::isUnpackingFailure() const
{
    // The network layer's own words for a body it could not unpack.
    const QNetworkReply::NetworkError kind = m_reply->error();
    return (kind == QNetworkReply::UnknownContentError || kind == QNetworkReply::ProtocolFailure)
           && m_reply->hasRawHeader("Content-Encoding") && m_reply->errorString().startsWith(kUnpackingFailed);
}

TDDownloader::Error TDDownloader::unpackingFailure(int status, const QString &networkMessage) const
{
    // The network layer names what went wrong after its first words; it names nothing, or its
    // own safety limit, when it stopped a reply that unpacks to many times its size.
    QString reason = networkMessage.mid(kUnpackingFailed.size()).trimmed();
    if (reason.startsWith(QLatin1Char(':')))
        reason = reason.mid(1).trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    const bool bomb = reason.isEmpty() || reason.contains(QLatin1String("decompressedSafetyCheckThreshold"));
    if (bomb)
        reason = QStringLiteral("it unpacks to far more than it was sent as, which no real one does");
    return {int(m_reply->error()), status,
            QStringLiteral("The %1 at %2 was sent compressed and could not be unpacked: %3.")
                .arg(kindName(m_kind), m_reply->url().toString(), reason),
            bomb ? Error::Cause::TooLarge : Error::Cause::Network};
}

TDDownloader::Error TDDownloader::tooLarge(int status, const QString &howLarge) const
{
    // An error page past the limit fails for its status; its size only ends the wait for it.
    if (m_discardBody)
        return {0, status,
                QStringLiteral("The server answered the %1 at %2 with status %3 and a page larger than the %4 bytes a %1 may be.")
                    .arg(kindName(m_kind), m_reply->url().toString())
                    .arg(status)
                    .arg(sizeLimit(m_kind)),
                Error::Cause::Status};
    return {0, status,
            QStringLiteral("The %1 at %2 %3 the %4 bytes one may be.")
                .arg(kindName(m_kind), m_reply->url().toString(), howLarge)
                .arg(sizeLimit(m_kind)),
            Error::Cause::TooLarge};
}

void TDDownloader::abortWith(const Error &error)
{
    releaseTransfer();
    m_data = QByteArray();
    ErrorSelector selector = m_errorSelector;
    call([&] { selector(error); });
}

void TDDownloader::failLater(const Error &error)
{
    std::weak_ptr<char> alive = m_alive;
    QTimer::singleShot(0, [this, alive, error] {
        if (alive.expired())
            return;
        ErrorSelector selector = m_errorSelector;
        call([&] { selector(error); });
    });
}

void TDDownloader::releaseTransfer()
{
    if (m_window)
        m_window->stop();
    if (!m_reply)
        return;
    QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}
