/*
 * Runs work again after a pause that doubles with each retry used. The count of used retries sets
 * both the limit and the next pause, and a context object owned by the schedule ties the waiting
 * timer to its lifetime.
 */
#include "platform/RetrySchedule.h"

#include <QTimer>

#include <atomic>

namespace {
constexpr int kStandardBaseDelayMs = 1000;
std::atomic<int> baseDelayMs{kStandardBaseDelayMs};
}

RetrySchedule::RetrySchedule(int maxRetries)
    : m_maxRetries(maxRetries)
{
}

// Defined here, where QObject is complete; the header only forward-declares it.
RetrySchedule::~RetrySchedule() = default;

bool RetrySchedule::retry(std::function<void()> work)
{
    if (m_used >= m_maxRetries)
        return false;
    const int delay = baseDelayMs.load() << m_used;
    ++m_used;
    // Replacing the context destroys the former one, so a second call cancels a retry still
    // waiting, which stays counted.
    m_context = std::make_unique<QObject>();
    m_pending = true;
    // The work may end this schedule's owner: nothing of `this` is touched after it.
    QTimer::singleShot(delay, m_context.get(), [this, work = std::move(work)] {
        m_pending = false;
        work();
    });
    return true;
}

void RetrySchedule::reset()
{
    m_used = 0;
    m_pending = false;
    m_context.reset();
}

void RetrySchedule::setBaseDelay(int milliseconds)
{
    baseDelayMs = milliseconds > 0 ? milliseconds : kStandardBaseDelayMs;
}
