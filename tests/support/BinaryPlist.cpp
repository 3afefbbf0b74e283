/*
 * Converts XML property list text to binary through libplist, giving an empty array when no
 * document can be parsed.
 */
#include "tests/support/BinaryPlist.h"

#include <plist/plist.h>

QByteArray binaryPlistFromXml(const QByteArray &xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return QByteArray();
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Copies the buffer, so it can be freed below.
    QByteArray bytes(bin, qsizetype(length));
    plist_to_bin_free(bin);
    plist_free(root);
    return bytes;
}
