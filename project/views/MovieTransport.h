#pragma once

#include <functional>

class MoviePlayer;

// Play, pause and the end of a movie, as the movie views run them: a pause pressed again plays
// on, and a movie that ends stands stopped at its start. The player may be null (no movie
// open); `changed` runs after every change, for the view's play/pause button.
class MovieTransport
{
public:
    enum State { Stopped = 0, Playing = 1, Paused = 2 };

    explicit MovieTransport(std::function<void()> changed) : m_changed(std::move(changed)) {}

    State state() const { return m_state; }
    void play(MoviePlayer *player);
    void pause(MoviePlayer *player);
    // Stops and rewinds.
    void stop(MoviePlayer *player);
    void movieEnded(MoviePlayer *player);
    // A movie just opened stands stopped at its start; nothing is told.
    void reset() { m_state = Stopped; }

private:
    void notify();

    std::function<void()> m_changed;
    State m_state = Stopped;
};
