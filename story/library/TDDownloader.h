#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One HTTP download that reports back through the callbacks its caller names: the response,
// every piece of data, then exactly one of error or finish, all on the thread that started it.
// The owner may destroy the downloader inside any callback; destroying it while the transfer
// runs cancels the transfer and reports nothing more. All downloads of a thread share one
// network manager, and so its connections and its one network thread.
//
// What a server sends is bounded: a reply larger than its kind may be fails (told by its
// declared length before any body arrives), and so does one that brings less than
// kMinimumBytesPerWindow in any stretch of transferTimeout(), whether it is silent or trickles.
// An error page is held to the same bounds, and its body is dropped as it arrives.
class TDDownloader
{
public:
    enum class Kind {
        StoryList, // the catalogue's list of stories
        StoryXML,  // one story's description
        Picture,   // a catalogue picture or a character's thumbnail
        Package,   // a story package; passed on piece by piece, never held in data()
    };
    // The most a reply of each kind may hold, in bytes.
    static qint64 sizeLimit(Kind kind);
    static constexpr qint64 kMinimumBytesPerWindow = 16 * 1024;

    struct Response
    {
        QUrl url;
        int statusCode = 0;
        qint64 expectedLength = -1;
    };

    struct Error
    {
        enum class Cause { Network, Status, TooLarge, Stalled };
        int networkError = 0; // QNetworkReply::NetworkError; 0 for an HTTP status failure
        int statusCode = 0;   // the HTTP status when the server answered, else 0
        QString message;
        Cause cause = Cause::Network;
    };

    // Raised by downloadFromURL when the caller has not named an error or finish callback.
    class SelectorNotAssigned : public std::logic_error
    {
    public:
        SelectorNotAssigned(const char *name, const char *reason)
            : std::logic_error(name), m_reason(reason) {}
        const char *name() const { return what(); }
        const char *reason() const { return m_reason; }

    private:
        const char *m_reason;
    };

    using ResponseSelector = std::function<void(const Response &)>;
    using DataSelector = std::function<void(const QByteArray &piece)>;
    using ErrorSelector = std::function<void(const Error &)>;
    using FinishSelector = std::function<void(const QByteArray &data)>;

    TDDownloader();
    ~TDDownloader();
    TDDownloader(const TDDownloader &) = delete;
    TDDownloader &operator=(const TDDownloader &) = delete;

    void setResponseSelector(ResponseSelector selector) { m_responseSelector = std::move(selector); }
    void setDataSelector(DataSelector selector) { m_dataSelector = std::move(selector); }
    void setErrorSelector(ErrorSelector selector) { m_errorSelector = std::move(selector); }
    void setFinishSelector(FinishSelector selector) { m_finishSelector = std::move(selector); }
    bool hasResponseSelector() const { return bool(m_responseSelector); }
    bool hasDataSelector() const { return bool(m_dataSelector); }
    bool hasErrorSelector() const { return bool(m_errorSelector); }
    bool hasFinishSelector() const { return bool(m_finishSelector); }

    // The kind sets the size limit; a package's body is only handed to the data callback, and
    // the finish callback then gets no bytes. Without a kind a story XML's limit holds.
    void setKind(Kind kind) { m_kind = kind; }
    Kind kind() const { return m_kind; }

    // The bytes of the current response received so far (none for a package).
    const QByteArray &data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    // How many bytes of the current response's body have arrived, kept or not.
    qint64 receivedSize() const { return m_received; }

    // The stretch of time a transfer must bring kMinimumBytesPerWindow in; 0 restores the default.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const;
    // The default for every downloader (60 s); tests shorten it. 0 restores 60 s.
    static void setDefaultTransferTimeout(int milliseconds);

    // Starts the transfer and returns at once; throws SelectorNotAssigned first.
    void downloadFromURL(const QUrl &url);
    // Every space becomes "%20"; nothing else is escaped.
    void downloadFromPath(const QString &address);
    // The address downloadFromPath() goes to.
    static QUrl urlFromPath(const QString &address);

    bool isRunning() const { return m_reply != nullptr; }

private:
    void onMetaData();
    bool onReadyRead();
    void onFinished();
    void failLater(const Error &error);
    void releaseTransfer();
    void onWindowEnded();
    // The failure of a reply past its kind's size limit; howLarge completes "The <kind> at <url>".
    Error tooLarge(int status, const QString &howLarge) const;
    // The failure of a compressed reply that could not be unpacked, in words.
    bool isUnpackingFailure() const;
    Error unpackingFailure(int status, const QString &networkMessage) const;
    // Ends the running transfer with `error`.
    void abortWith(const Error &error);
    // Calls `report`; false when the callback destroyed this downloader.
    bool call(const std::function<void()> &report);

    ResponseSelector m_responseSelector;
    DataSelector m_dataSelector;
    ErrorSelector m_errorSelector;
    FinishSelector m_finishSelector;
    QByteArray m_data;
    int m_transferTimeoutMs = 0;
    Kind m_kind = Kind::StoryXML;
    qint64 m_received = 0;
    qint64 m_receivedInWindow = 0;
    std::unique_ptr<QTimer> m_window;
    QNetworkAccessManager *m_network = nullptr; // the thread's, shared
    QNetworkReply *m_reply = nullptr;
    bool *m_destroyed = nullptr;
    bool m_discardBody = false;
    // Expires with the downloader, so deferred work can tell it is gone.
    std::shared_ptr<char> m_alive;
};
