/*
 * Derives six named variants of a file's bytes by emptying, cutting, altering or extending them.
 */
#include "tests/support/DamagedFiles.h"

std::vector<DamagedFiles::Copy> DamagedFiles::of(const std::string &good, const std::string &inside)
{
    std::string flipped = good, otherMagic = good;
    // Empty input has no byte to alter, so these two copies then stay empty.
    if (!good.empty()) {
        flipped[good.size() / 2] ^= 0x10;
        otherMagic[0] = 'X';
    }
    return {
        {"empty", ""},
        {"cut short", good.substr(0, good.empty() ? 0 : good.size() - 1)},
        {"cut in " + inside, good.substr(0, good.size() / 2)},
        {"a byte changed", flipped},
        {"another format", otherMagic},
        {"a byte more", good + "x"},
    };
}
