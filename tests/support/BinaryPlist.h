#pragma once

#include <QByteArray>

// The binary form of an XML property list, made by libplist itself, so readers can be fed
// both forms of one document.
QByteArray binaryPlistFromXml(const QByteArray &xml);
