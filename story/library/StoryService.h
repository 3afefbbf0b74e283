#pragma once

#include <QString>

// Where the online story service lives. The host (with an optional port) and whether to use
// https are settings ("storyService/host", "storyService/https"); only the paths are fixed.
// No service is set up by default: the catalogue is then empty and nothing is downloaded.
class StoryService
{
public:
    static bool isConfigured();
    // "http://host" or "https://host", without a trailing "/"; empty while none is set up.
    static QString baseAddress();
    // The story list: baseAddress() + "/all_stories.php".
    static QString storyListAddress();

    // Tests point the service at a local server; an empty string restores the settings.
    static void setBaseAddress(const QString &address);
};
