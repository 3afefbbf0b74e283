/*
 * Checks the order and lifetime rules of the listener registry. Recorders append their name and
 * the value to a shared string, so one comparison shows who was called and when. The second test
 * uses the process-wide instance and destroys it before and after, so that no listener carries
 * over between tests.
 */
#include "facetracking/legacy/ListenerRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class Recorder : public Listener
{
public:
    Recorder(std::string &log, char name)
        : m_log(log)
        , m_name(name)
    {
    }
    std::function<void()> onCall;
    void onNotify(std::int32_t value) override
    {
        m_log += m_name + std::to_string(value) + ' ';
        if (onCall)
            onCall();
    }

private:
    std::string &m_log;
    char m_name;
};

TEST(ListenerRegistry, notifiesInOrderIncludingListenersAddedDuringThePass)
{
    std::string log;
    ListenerRegistry registry;
    registry.notify(1);
    EXPECT_EQ(log, "");

    Recorder a(log, 'a'), b(log, 'b'), late(log, 'c');
    registry.addListener(&a);
    registry.addListener(nullptr);
    registry.addListener(&b);
    registry.addListener(&a);
    bool added = false;
    a.onCall = [&] {
        // Listener a is registered twice, so the flag stops its second call from adding late
        // again.
        if (!added)
            registry.addListener(&late);
        added = true;
    };
    registry.notify(7);
    // The null is skipped, and late is reached in the same pass that added it.
    EXPECT_EQ(log, "a7 b7 a7 c7 ");

    log.clear();
    // Takes out just the first of a's two entries, which leaves b ahead of a.
    registry.removeListener(&a);
    registry.removeListener(nullptr);
    registry.removeListener(&late);
    registry.removeListener(&late);
    registry.notify(2);
    EXPECT_EQ(log, "b2 a2 ");
}

TEST(ListenerRegistry, theProcessRegistryCanBeDestroyedAndMadeAnew)
{
    ListenerRegistry::destroyInstance();
    std::string log;
    Recorder a(log, 'a');
    ListenerRegistry::instance().addListener(&a);
    EXPECT_EQ(&ListenerRegistry::instance(), &ListenerRegistry::instance());
    shutdownListenerRegistry();
    ListenerRegistry::destroyInstance();
    // The new instance starts empty, so a is not called.
    ListenerRegistry::instance().notify(3);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(ListenerRegistry::instance().listeners().empty());
    ListenerRegistry::destroyInstance();
}

} // namespace
