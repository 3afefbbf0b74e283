#pragma once

#include <QString>

class Alerts;
class TDProject;
class TDSceneFaceProfile;

// A save a family's work depends on (the project's settings, the cast, a photo, a page's face
// placement) that fails is told to the user once, with its cause in words; the old file is
// kept by the save itself. Further failures of the same file stay quiet until a save of it has
// succeeded again, so a full disk does not bring an alert at every drag of the face.
class SaveFailureAlert
{
public:
    // `saved` is the save's outcome; for a failure, `message` names what was not saved and
    // `cause` says why (FileError's words), `kept` what stays as it was.
    static void report(Alerts *alerts, bool saved, const QString &path, const QString &message, const QString &cause,
                       const QString &kept);

    // The saves themselves, each reporting its outcome as above.
    static bool saveProject(Alerts *alerts, TDProject &project);
    // The save at Quit: a failure is always told, whatever was told before, since quitting
    // loses what was not saved; answers whether the family still quits (Cancel stays).
    static bool saveProjectToQuit(Alerts *alerts, TDProject &project);
    static bool saveCastings(Alerts *alerts, TDProject &project);
    static bool saveFaceProfile(Alerts *alerts, TDSceneFaceProfile &profile);
    static void faceProfileSaved(Alerts *alerts, const TDSceneFaceProfile &profile, bool saved, const QString &cause);
};
