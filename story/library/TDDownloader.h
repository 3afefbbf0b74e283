#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP download that reports back through the callbacks its caller names: the response,
// every piece of data, then exactly one of error or finish, all on the thread that started it.
// The owner may destroy the downloader inside any callback; destroying it while the transfer
// runs cancels the transfer and reports nothing more.
class TDDownloader
{
public:
    struct Response
    {
        QUrl url;
        int statusCode = 0;
        qint64 expectedLength = -1;
    };

    struct Error
    {
        int networkError = 0; // QNetworkReply::NetworkError; 0 for an HTTP status failure
        int statusCode = 0;   // the HTTP status when the server answered, else 0
        QString message;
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

    // The bytes of the current response received so far.
    const QByteArray &data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

    // A transfer that receives nothing for this long fails; 0 restores the default.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const;
    // The default for every downloader (60 s); tests shorten it. 0 restores 60 s.
    static void setDefaultTransferTimeout(int milliseconds);

    // Starts the transfer and returns at once; throws SelectorNotAssigned first.
    void downloadFromURL(const QUrl &url);
    // Every space becomes "%20"; nothing else is escaped.
    void downloadFromPath(const QString &address);

    bool isRunning() const { return m_reply != nullptr; }

private:
    void onMetaData();
    bool onReadyRead();
    void onFinished();
    void failLater(const Error &error);
    void releaseTransfer();
    // Calls `report`; false when the callback destroyed this downloader.
    bool call(const std::function<void()> &report);

    ResponseSelector m_responseSelector;
    DataSelector m_dataSelector;
    ErrorSelector m_errorSelector;
    FinishSelector m_finishSelector;
    QByteArray m_data;
    int m_transferTimeoutMs = 0;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QNetworkReply *m_reply = nullptr;
    bool *m_destroyed = nullptr;
    bool m_discardBody = false;
    // Expires with the downloader, so deferred work can tell it is gone.
    std::shared_ptr<char> m_alive;
};
