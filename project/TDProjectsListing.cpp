#include "project/TDProjectsListing.h"

#include "platform/MainThread.h"

TDProjectsListing::TDProjectsListing(TDProjectsManager *manager)
    : m_manager(manager)
    , m_receiver(std::make_shared<Receiver>())
{
    m_pool.setMaxThreadCount(2);
}

TDProjectsListing::~TDProjectsListing()
{
    cleanUp();
}

void TDProjectsListing::setCompletion(Completion completion)
{
    m_receiver->completion = std::move(completion);
}

void TDProjectsListing::start()
{
    if (!m_receiver->open)
        m_receiver = std::make_shared<Receiver>(Receiver{m_receiver->completion, true});
    auto *enumerator = new TDProjectsEnumerator(m_manager);
    enumerator->setDelegate(this);
    m_pool.start(enumerator);
}

void TDProjectsListing::cleanUp()
{
    m_pool.clear();
    m_pool.waitForDone();
    m_receiver->open = false;
}

void TDProjectsListing::projectsEnumeratorCompleted()
{
    // Worker thread: m_receiver is replaced only on the main thread while no listing runs
    // (start() after cleanUp()), so reading it here is safe.
    std::shared_ptr<Receiver> receiver = m_receiver;
    MainThread::post([receiver] {
        if (receiver->open && receiver->completion)
            receiver->completion();
    });
}
