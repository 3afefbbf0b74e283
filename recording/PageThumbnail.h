#pragma once

#include <QString>

class TDRecordScene;

// The picture of a recorded page that the publish window's scene list shows, a PNG in the
// project's thumbnails folder. Whatever changes how the page starts removes it, and the
// whole-movie preview draws it again.
class PageThumbnail
{
public:
    // Named by the page's script file when its path has no folders, else by its title; empty
    // when that name is not one plain file name, so story data cannot point outside the folder.
    static QString path(const QString &thumbnailsFolder, const TDRecordScene &page);
    // A missing file is no error.
    static void remove(const QString &thumbnailsFolder, const TDRecordScene &page);
};
