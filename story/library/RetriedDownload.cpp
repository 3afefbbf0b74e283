/*
 * Keeps the address and selectors of a download, so that each attempt, first or repeated, is built
 * from them with a fresh downloader.
 */
#include "story/library/RetriedDownload.h"

RetriedDownload::RetriedDownload(TDDownloader::Kind kind, int maxRetries)
    : m_kind(kind)
    , m_retries(maxRetries)
{
}

RetriedDownload::~RetriedDownload() = default;

void RetriedDownload::start(const QUrl &address, TDDownloader::FinishSelector finish,
                            TDDownloader::ErrorSelector error, TDDownloader::DataSelector data)
{
    // The retries already used are not reset here; that is left to resetRetries().
    m_address = address;
    m_finish = std::move(finish);
    m_error = std::move(error);
    m_data = std::move(data);
    attempt();
}

bool RetriedDownload::retry()
{
    return m_retries.retry([this] { attempt(); });
}

void RetriedDownload::attempt()
{
    m_downloader = std::make_unique<TDDownloader>();
    m_downloader->setKind(m_kind);
    if (m_data)
        m_downloader->setDataSelector(m_data);
    m_downloader->setErrorSelector(m_error);
    // The selectors are passed without being moved, so the next attempt still has them.
    m_downloader->setFinishSelector(m_finish);
    m_downloader->downloadFromURL(m_address);
}
