#pragma once

#include "platform/capture/CaptureSource.h"

// A camera or microphone as the user picks it: an identifier that stays the same across
// reboots and replugging where the system offers one, a title to show, and how to open it.
struct CaptureDevice {
    QString identifier;
    QString title;
    CaptureSource source;

    bool operator==(const CaptureDevice &) const = default;
};
