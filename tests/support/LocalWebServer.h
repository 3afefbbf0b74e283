#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSslCertificate>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 with a free port, standing in for the story service.
// Paths are matched on the request's raw path (percent escapes as sent). Each path answers with
// its queue of replies in turn, the last one repeating; unknown paths fall back to the files of
// the served folder, else 404. Replies can fail on purpose.
class LocalWebServer : public QObject
{
public:
    enum class Failure {
        None,
        Reset,       // the connection is reset once the request has been read
        Stall,       // the request is read and never answered
        StallInBody, // headers and the first half of the body, then nothing
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QByteArray contentEncoding; // sent as Content-Encoding when set ("gzip", "deflate")
        Failure failure = Failure::None;
        // Sent in pieces of this many bytes, one every pieceIntervalMs, when not 0.
        int pieceSize = 0;
        int pieceIntervalMs = 5;
        // The Content-Length sent: the body's own when -1, none when -2, else this (a lie).
        qint64 declaredLength = -1;
        // The body is sent again and again, for ever (in pieces of pieceSize, or 64 KiB).
        bool endless = false;

        static Reply ok(const QByteArray &body, const QByteArray &type = "application/octet-stream");
        static Reply error(int code);
        static Reply fail(Failure failure);
    };

    enum class Transport { Http, Https };

    // Https serves with a certificate for 127.0.0.1 made for this server (needs the openssl
    // program); clients must trust certificate() to connect.
    explicit LocalWebServer(Transport transport = Transport::Http);
    ~LocalWebServer() override;

    bool isListening() const;
    QSslCertificate certificate() const { return m_certificate; }
    quint16 port() const;
    // "http://127.0.0.1:<port>" (or https)
    QString baseAddress() const;
    // baseAddress() followed by the path (which starts with "/").
    QString address(const QString &path) const;

    void setReply(const QString &path, const Reply &reply) { setReplies(path, {reply}); }
    void setReplies(const QString &path, const QList<Reply> &replies);
    // Files below `folder` answer GETs for their path relative to it.
    void serveFolder(const QString &folder) { m_folder = folder; }

    // Raw request paths in arrival order, and how often one was asked for.
    QStringList requests() const { return m_requests; }
    int hits(const QString &path) const { return int(m_requests.count(path)); }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    Reply replyFor(const QString &path);
    void send(QTcpSocket *socket, const Reply &reply);

    QTcpServer *m_server = nullptr;
    Transport m_transport;
    QSslCertificate m_certificate;
    QHash<QString, QList<Reply>> m_replies;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QString m_folder;
    QStringList m_requests;
};
