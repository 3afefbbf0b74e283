#pragma once

#include <QImage>
#include <QString>

// Shows an image stored as a file path: the picture in the file, or the placeholder portrait
// ("NSUser") when there is none to read. The castings window shows actors' photos through it.
class TDImagePathTransformer
{
public:
    static QImage transformedValue(const QString &path);
    static bool allowsReverseTransformation() { return false; }
};
