#pragma once

#include <QString>

class TDScene;

// The picture of a scene that the publish window's scene list shows, a PNG in the project's
// thumbnails folder. The whole-movie preview draws the missing ones; whatever changes how a
// recorded page starts removes the page's one.
class SceneThumbnail
{
public:
    // Named by the scene's script file when its path has no folders, else by its title; empty
    // when that name is not one plain file name, so story data cannot point outside the folder.
    static QString path(const QString &thumbnailsFolder, const TDScene &source);
    // A missing file is no error.
    static void remove(const QString &thumbnailsFolder, const TDScene &source);
};
