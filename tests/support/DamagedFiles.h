#pragma once

#include <string>
#include <vector>

// Copies of a good binary file, damaged the ways a full disk, a cut download or a stray write
// damages one, each named for the test's message.
namespace DamagedFiles {
struct Copy
{
    std::string what;
    std::string bytes;
};
// `inside` names what the middle of the file holds ("a stage"): one copy is cut there.
std::vector<Copy> of(const std::string &good, const std::string &inside);
}
