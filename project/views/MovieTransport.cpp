#include "project/views/MovieTransport.h"

#include "platform/playback/MoviePlayer.h"

// The state is set before the player is told: a player may report its end while it is told.

void MovieTransport::play(MoviePlayer *player)
{
    if (m_state == Playing)
        return;
    m_state = Playing;
    if (player)
        player->play();
    notify();
}

void MovieTransport::pause(MoviePlayer *player)
{
    m_state = m_state == Paused ? Playing : Paused;
    if (player)
        m_state == Playing ? player->play() : player->stop();
    notify();
}

void MovieTransport::stop(MoviePlayer *player)
{
    if (m_state == Stopped)
        return;
    m_state = Stopped;
    if (player) {
        player->stop();
        player->setCurrentTime(0);
    }
    notify();
}

void MovieTransport::movieEnded(MoviePlayer *player)
{
    m_state = Stopped;
    if (player)
        player->setCurrentTime(0);
    notify();
}

void MovieTransport::notify()
{
    if (m_changed)
        m_changed();
}
