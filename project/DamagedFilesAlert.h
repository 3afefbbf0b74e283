#pragma once

class Alerts;
class TDProject;

// What opening or loading a project found damaged and set aside is told to the family once, in
// one alert, so a page or a cast that vanished never goes unexplained.
class DamagedFilesAlert
{
public:
    static void tell(Alerts *alerts, TDProject &project);
};
