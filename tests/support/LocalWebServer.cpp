/*
 * Accepts local connections, collects each request until its header is complete, picks a reply for
 * the path and writes it, sometimes broken on purpose. All of this runs from signals, so the
 * thread that owns the server must run an event loop. Each open socket has an entry in m_pending
 * with the request bytes read so far; the entry goes when the socket disconnects. Replies set for
 * a path come before files of the served folder.
 */
#include "tests/support/LocalWebServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

LocalWebServer::Reply LocalWebServer::Reply::ok(const QByteArray &body, const QByteArray &type)
{
    Reply reply;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

LocalWebServer::Reply LocalWebServer::Reply::error(int code)
{
    Reply reply;
    reply.status = code;
    reply.body = "<html><body>error " + QByteArray::number(code) + "</body></html>";
    reply.contentType = "text/html";
    return reply;
}

LocalWebServer::Reply LocalWebServer::Reply::fail(Failure failure)
{
    Reply reply;
    reply.failure = failure;
    // The body is not empty so that StallInBody has something to cut: it announces 4096 bytes and
    // sends 2048.
    reply.body = QByteArray(4096, 'z');
    return reply;
}

namespace {
// A self-signed certificate and key for 127.0.0.1; false when openssl is not there.
bool makeCertificate(QSslCertificate *certificate, QSslKey *key)
{
    // The folder and both files are deleted on return, so the certificate and key are read into
    // memory before that.
    QTemporaryDir folder;
    const QString certPath = folder.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    // The wait also fails when the program could not be started, so a missing openssl ends here as
    // well as a slow one.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    return !certificate->isNull() && !key->isNull();
}
}

LocalWebServer::LocalWebServer(Transport transport)
    : m_transport(transport)
{
    if (transport == Transport::Https) {
        QSslKey key;
        // On failure m_server stays null, which isListening() reports as false and port() as 0.
        // Callers have to check isListening() before they use an address.
        if (!makeCertificate(&m_certificate, &key))
            return;
        auto *server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_certificate);
        configuration.setPrivateKey(key);
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // For https a connection is pending only once its handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &LocalWebServer::onConnection);
    // Port 0 lets the system choose a free port, which port() then reads back from the server.
    m_server->listen(QHostAddress::LocalHost, 0);
}

LocalWebServer::~LocalWebServer()
{
    // The sockets are children of this object and are deleted by the base class, after m_pending
    // is already gone. Cutting their connections first keeps the disconnected handler from
    // touching the destroyed hash.
    for (auto it = m_pending.keyBegin(); it != m_pending.keyEnd(); ++it)
        QObject::disconnect(*it, nullptr, this, nullptr);
}

bool LocalWebServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 LocalWebServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString LocalWebServer::baseAddress() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_transport == Transport::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QString LocalWebServer::address(const QString &path) const
{
    return baseAddress() + path;
}

void LocalWebServer::setReplies(const QString &path, const QList<Reply> &replies)
{
    m_replies.insert(path, replies);
}

void LocalWebServer::onConnection()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Once the entry is gone, onReadable ignores the socket. Deletion is deferred because
            // the socket is still emitting its signal here.
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalWebServer::onReadable(QTcpSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // A request can arrive in parts: after "GET /a HT" there is no blank line yet, so the bytes
    // are kept and the next readyRead carries on from them.
    it->append(socket->readAll());
    const qsizetype headerEnd = it->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // "GET /a%20b HTTP/1.1" splits into three parts and the second is the path, still escaped. The
    // method is not looked at.
    const QList<QByteArray> requestLine = it->left(it->indexOf("\r\n")).split(' ');
    it->clear();
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QStringLiteral("/");
    // Noted before the reply is sent, so requests that end in a reset or a stall count in hits()
    // too.
    m_requests << path;
    send(socket, replyFor(path));
}

LocalWebServer::Reply LocalWebServer::replyFor(const QString &path)
{
    auto it = m_replies.find(path);
    // The last reply is never taken out. With an error 500 and then a page queued, the first
    // request gets the 500 and all later ones the page.
    if (it != m_replies.end() && !it->isEmpty())
        return it->size() > 1 ? it->takeFirst() : it->first();
    if (!m_folder.isEmpty()) {
        // Escapes are decoded only for the file lookup; the table of replies above is keyed by the
        // raw path.
        const QString relative = QUrl::fromPercentEncoding(path.toLatin1());
        const QString file = QDir::cleanPath(m_folder + QLatin1Char('/') + relative);
        // cleanPath has resolved any "..", so with the folder /tmp/site the path "/../x" becomes
        // /tmp/x and gets a 404. The added slash keeps a neighbour such as /tmp/site2 from
        // matching the prefix.
        if (file.startsWith(QDir::cleanPath(m_folder) + QLatin1Char('/')) && QFileInfo(file).isFile()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                return Reply::ok(f.readAll());
        }
    }
    return Reply::error(404);
}

void LocalWebServer::send(QTcpSocket *socket, const Reply &reply)
{
    switch (reply.failure) {
    case Failure::Reset: {
        // A zero linger time makes the close a reset rather than an orderly end.
        struct linger hard {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
        return;
    }
    case Failure::Stall:
        // The socket stays open and in m_pending until the client gives up.
        return;
    default:
        break;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.contentEncoding.isEmpty())
        head += "Content-Encoding: " + reply.contentEncoding + "\r\n";
    if (reply.declaredLength != -2)
        head += "Content-Length: " + QByteArray::number(reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size()) + "\r\n";
    // Where no length is sent, closing the connection is what tells the client that the body has
    // ended.
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (reply.failure == Failure::StallInBody) {
        socket->write(reply.body.left(reply.body.size() / 2));
        return;
    }
    if (reply.pieceSize <= 0 && !reply.endless) {
        socket->write(reply.body);
        // This closes only after the buffered bytes have been written, unlike abort() above.
        socket->disconnectFromHost();
        return;
    }
    // Pieces with a pause between them, so the client sees them arrive separately. The timer
    // belongs to the socket, so a client that goes away takes the rest of the body with it.
    const int size = reply.pieceSize > 0 ? reply.pieceSize : 64 * 1024;
    // An empty body becomes one piece of filler, which also keeps the division below from dividing
    // by zero. That division rounds up: a 1000-byte endless body with 64 KiB pieces is repeated
    // (65536 + 999) / 1000 = 66 times.
    QByteArray body = reply.body.isEmpty() ? QByteArray(size, 'e') : reply.body;
    // A short page repeated for ever still goes out a whole piece at a time: a few bytes a turn
    // of the event loop would make the wait for a size limit a matter of the machine's speed.
    if (reply.endless && body.size() < size)
        body = body.repeated((size + body.size() - 1) / body.size());
    auto *timer = new QTimer(socket);
    timer->setInterval(reply.pieceIntervalMs);
    // The lambda owns its copies, since the reply is gone when the timer fires. rest shrinks by a
    // piece each turn, and body stays whole to refill it when endless. A 66000-byte body goes out
    // as 65536 and then 464 bytes before it starts over.
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, rest = body, size, endless = reply.endless]() mutable {
        // An endless body waits for the client rather than piling up here.
        if (socket->bytesToWrite() > 4 * size)
            return;
        socket->write(rest.left(size));
        rest.remove(0, size);
        if (rest.isEmpty() && endless)
            rest = body;
        if (rest.isEmpty()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start();
}
