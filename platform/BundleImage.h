#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The bundle's named pictures: "<name>.png" among the resources. A missing one gives a null
// image or icon, which draws nothing.
class BundleImage
{
public:
    static QImage image(const QString &name);
    static QIcon icon(const QString &name);
};
