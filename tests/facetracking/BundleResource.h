#pragma once

#include "platform/AppPaths.h"
#include "tests/support/Fixtures.h"

#include <string>

// A file of the freshly built bundle resources (model, cascade) by name and type.
inline std::string bundleResource(const char *name, const char *type)
{
    AppPaths::setResourcesFolder(Fixtures::resourcesDir());
    const QString path = AppPaths::pathForResource(QString::fromLatin1(name), QString::fromLatin1(type));
    AppPaths::setResourcesFolder(QString());
    return path.toStdString();
}
