#pragma once

#include <cstdint>
#include <vector>

// What registered objects implement.
class Listener
{
public:
    virtual ~Listener();
    virtual void onNotify(std::int32_t value) = 0;
};

// A process-wide list of listeners that each hear one 32-bit value; nothing live sends one.
// Not thread-safe: one thread at a time.
class ListenerRegistry
{
public:
    // The registry, made empty on the first call (and after destroyInstance).
    static ListenerRegistry &instance();
    static void destroyInstance();

    ListenerRegistry();
    // Forgets the listeners; deletes none of them.
    ~ListenerRegistry();
    ListenerRegistry(const ListenerRegistry &) = delete;
    ListenerRegistry &operator=(const ListenerRegistry &) = delete;

    // Appended in order; repeats are kept.
    void addListener(Listener *listener);
    // The first entry of `listener`; nothing for null or an absent one.
    void removeListener(Listener *listener);
    // Every listener in order, including ones added by a listener during the pass; null
    // entries are passed over.
    void notify(std::int32_t value);

    const std::vector<Listener *> &listeners() const { return m_listeners; }

private:
    std::vector<Listener *> m_listeners;
};

void shutdownListenerRegistry();
