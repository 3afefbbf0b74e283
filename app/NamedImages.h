#pragma once

#include <QImage>
#include <QString>

// The pictures the windows show by name ("indi_tick", "NSUser", "Tab-A.png"), from the
// bundle's "Images" folder; a name may carry its ".png".
class NamedImages
{
public:
    // A null image when the bundle has no such picture.
    static QImage image(const QString &name);
};
