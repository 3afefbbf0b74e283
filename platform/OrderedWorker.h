#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one at a time, in the order they were posted, on a thread of its own, so work that
// must stay in order can go on beside the main thread.
template <class Job>
class OrderedWorker
{
public:
    using Run = std::function<void(Job &job)>;

    // With a capacity, post() waits while that many jobs wait to start.
    explicit OrderedWorker(Run run, size_t capacity = 0)
        : m_run(std::move(run)), m_capacity(capacity), m_thread([this] { loop(); })
    {
    }
    ~OrderedWorker() { stop(); }
    OrderedWorker(const OrderedWorker &) = delete;
    OrderedWorker &operator=(const OrderedWorker &) = delete;

    void post(Job job)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_capacity == 0 || m_jobs.size() < m_capacity || m_stopping; });
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }
    // Whether post() would return at once.
    bool hasRoom()
    {
        const std::lock_guard lock(m_mutex);
        return m_capacity == 0 || m_jobs.size() < m_capacity || m_stopping;
    }
    // Returns once every job posted so far has run.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return (m_jobs.empty() && !m_busy) || m_stopping; });
    }
    // Drops the jobs not started and waits for the one running.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                break;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            m_wake.notify_all();
            lock.unlock();
            m_run(job);
            lock.lock();
            m_busy = false;
            m_wake.notify_all();
        }
    }

    Run m_run;
    size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_busy = false;
    std::thread m_thread; // last: starts once the rest is set up
};
