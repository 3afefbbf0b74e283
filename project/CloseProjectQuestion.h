#pragma once

class Alerts;

// The "Close Project" question every window of an open project asks before closing it.
class CloseProjectQuestion
{
public:
    // True when the user chose to close; false without alerts to ask through.
    static bool ask(Alerts *alerts);
};
