#pragma once

#include "platform/RetrySchedule.h"
#include "story/library/TDDownloader.h"

#include <QUrl>

#include <memory>

// One download of the catalogue (a story's XML, its picture, a character's thumbnail, a
// package) with its downloader and its retries. The owner hears each attempt's reports and
// decides in them whether to drop the attempt, retry or give up.
class RetriedDownload
{
public:
    // `maxRetries` 0 for a download that is never tried again.
    explicit RetriedDownload(TDDownloader::Kind kind, int maxRetries = 3);
    ~RetriedDownload();
    RetriedDownload(const RetriedDownload &) = delete;
    RetriedDownload &operator=(const RetriedDownload &) = delete;

    // Starts an attempt at `address` now, its reports going to the selectors given; a retry
    // goes to the same address with the same selectors. The data selector may be empty.
    void start(const QUrl &address, TDDownloader::FinishSelector finish, TDDownloader::ErrorSelector error,
               TDDownloader::DataSelector data = {});
    // Starts the next attempt after the schedule's pause; false, with nothing scheduled, once
    // the retries are used up.
    bool retry();
    // Lets the attempt's downloader go, once it has reported.
    void drop() { m_downloader.reset(); }
    // Forgets the retries used so far and cancels a pending one.
    void resetRetries() { m_retries.reset(); }

    // The running attempt's downloader, or null.
    TDDownloader *downloader() const { return m_downloader.get(); }
    // An attempt runs or the next one waits.
    bool isBusy() const { return m_downloader || m_retries.isPending(); }
    bool isRetryPending() const { return m_retries.isPending(); }

private:
    void attempt();

    TDDownloader::Kind m_kind;
    QUrl m_address;
    TDDownloader::FinishSelector m_finish;
    TDDownloader::ErrorSelector m_error;
    TDDownloader::DataSelector m_data;
    std::unique_ptr<TDDownloader> m_downloader;
    RetrySchedule m_retries;
};
