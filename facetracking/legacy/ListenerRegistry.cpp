/*
 * Keeps one registry, made on demand, that passes a value to its listeners in the order they were
 * added. It holds bare pointers and does not own them, so a listener has to be removed before it
 * is destroyed.
 */
#include "facetracking/legacy/ListenerRegistry.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<ListenerRegistry> registry;
}

Listener::~Listener() = default;

ListenerRegistry &ListenerRegistry::instance()
{
    if (!registry)
        registry = std::make_unique<ListenerRegistry>();
    return *registry;
}

void ListenerRegistry::destroyInstance()
{
    // References taken from instance() before this point dangle afterwards; call instance() again
    // instead of keeping one.
    registry.reset();
}

ListenerRegistry::ListenerRegistry() = default;
ListenerRegistry::~ListenerRegistry() = default;

void ListenerRegistry::addListener(Listener *listener)
{
    m_listeners.push_back(listener);
}

void ListenerRegistry::removeListener(Listener *listener)
{
    if (!listener)
        return;
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void ListenerRegistry::notify(std::int32_t value)
{
    // The count is read again before each call: a listener may add or remove listeners.
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        if (Listener *listener = m_listeners[i])
            listener->onNotify(value);
    }
}

void shutdownListenerRegistry()
{
    ListenerRegistry::destroyInstance();
}
