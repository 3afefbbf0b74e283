#pragma once

#include <QImage>
#include <QString>

// Shows a thumbnail stored as a file path: the picture in the file, or the splash picture when
// there is none to read. The publish window's scene list shows its thumbnails through it.
class TDThumbPathTransformer
{
public:
    static QImage transformedValue(const QString &path);
    static bool allowsReverseTransformation() { return false; }
};
