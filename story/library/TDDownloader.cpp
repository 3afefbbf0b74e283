#include "story/library/TDDownloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace {
constexpr int kStandardTransferTimeoutMs = 60000;
std::atomic<int> defaultTransferTimeoutMs{kStandardTransferTimeoutMs};

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}
}

TDDownloader::TDDownloader()
    : m_alive(std::make_shared<char>())
{
}

TDDownloader::~TDDownloader()
{
    if (m_destroyed)
        *m_destroyed = true;
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        m_reply->abort();
    }
    // Inside one of the reply's own signals neither the reply nor its manager may be deleted
    // on the spot; they go once control is back in the event loop.
    if (m_destroyed && m_network) {
        if (m_reply)
            m_reply->deleteLater();
        m_network.release()->deleteLater();
    } else {
        delete m_reply;
    }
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
    QString escaped = address;
    escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
    downloadFromURL(QUrl(escaped, QUrl::TolerantMode));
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
    m_discardBody = false;

    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failLater({QNetworkReply::ProtocolUnknownError, 0,
                   QStringLiteral("Not a web address: %1").arg(url.toString())});
        return;
    }

    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(transferTimeout());
    m_reply = m_network->get(request);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, [this] { onMetaData(); });
    QObject::connect(m_reply, &QIODevice::readyRead, [this] { onReadyRead(); });
    QObject::connect(m_reply, &QNetworkReply::finished, [this] { onFinished(); });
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
    if (!m_responseSelector)
        return;
    const Response response{m_reply->url(), code,
                            m_reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                : -1};
    ResponseSelector selector = m_responseSelector;
    call([&] { selector(response); });
}

bool TDDownloader::onReadyRead()
{
    const QByteArray piece = m_reply->readAll();
    if (piece.isEmpty() || m_discardBody)
        return true;
    m_data.append(piece);
    if (!m_dataSelector)
        return true;
    DataSelector selector = m_dataSelector;
    return call([&] { selector(piece); });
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
    if (m_reply->error() != QNetworkReply::NoError) {
        failed = true;
        error = {int(m_reply->error()), status, m_reply->errorString()};
    } else if (!isSuccessStatus(status)) {
        failed = true;
        error = {0, status, QStringLiteral("The server answered with status %1").arg(status)};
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
    if (!m_reply)
        return;
    QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
    m_reply->deleteLater();
    m_reply = nullptr;
}
