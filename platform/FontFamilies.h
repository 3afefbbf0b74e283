#pragma once

#include <QString>

// Stories and windows name the fonts they were designed with; this machine has metric-matching
// stand-ins. Asking fontconfig for the designed name is not enough: with other font packages
// installed it answers "Helvetica" with another face, and the layouts no longer fit.
class FontFamilies
{
public:
    // The family to ask Qt for in place of a designed one; any other name is returned as it is.
    static QString installed(const QString &family);
};
