#pragma once

#include "project/TDProjectsEnumerator.h"

#include <QThreadPool>

#include <functional>
#include <memory>

class TDProjectsManager;

// The recent-projects listing of the projects window: listings run on a pool of two worker
// threads, and each finished one is reported on the main thread. cleanUp() drops the listings
// not yet started and waits for the running ones, which never wait for the main thread, so it
// cannot deadlock; no report arrives after it.
class TDProjectsListing : public TDProjectsEnumeratorDelegate
{
public:
    using Completion = std::function<void()>;

    explicit TDProjectsListing(TDProjectsManager *manager = nullptr);
    ~TDProjectsListing() override;
    TDProjectsListing(const TDProjectsListing &) = delete;
    TDProjectsListing &operator=(const TDProjectsListing &) = delete;

    // Run on the main thread when a listing has finished; the manager's recentProjects()
    // then holds its result.
    void setCompletion(Completion completion);
    // Queues one listing; after cleanUp() it opens the listing again.
    void start();
    void cleanUp();

    void projectsEnumeratorCompleted() override;

private:
    struct Receiver {
        Completion completion;
        bool open = true; // main thread only
    };

    TDProjectsManager *m_manager;
    // Reports queued for the main thread hold this, so they find it closed after cleanUp()
    // or the listing's end instead of a freed object.
    std::shared_ptr<Receiver> m_receiver;
    QThreadPool m_pool;
};
