#pragma once

#include <functional>
#include <memory>

class QObject;

// Retries of one piece of work with a growing pause: the n-th retry waits base * 2^(n-1)
// (1 s, 2 s, 4 s by default), and after the last one the work counts as given up. Destroying
// the schedule cancels a pending retry. Main-thread (event-loop thread) use only.
class RetrySchedule
{
public:
    explicit RetrySchedule(int maxRetries = 3);
    ~RetrySchedule();
    RetrySchedule(const RetrySchedule &) = delete;
    RetrySchedule &operator=(const RetrySchedule &) = delete;

    // Runs `work` after the next pause; false, with nothing scheduled, once the retries are
    // used up.
    bool retry(std::function<void()> work);
    // Forgets the retries used so far and cancels a pending one.
    void reset();
    bool isPending() const { return m_pending; }
    int retriesUsed() const { return m_used; }

    // The first pause for every schedule; tests shorten it. 0 restores 1000 ms.
    static void setBaseDelay(int milliseconds);

private:
    int m_maxRetries;
    int m_used = 0;
    bool m_pending = false;
    // Pending retries are bound to this object; dropping it cancels them.
    std::unique_ptr<QObject> m_context;
};
