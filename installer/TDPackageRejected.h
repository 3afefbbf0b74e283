#pragma once

#include <stdexcept>
#include <string>

// A story package that must not be unpacked at all (an unsafe entry, or more than the
// installer is willing to write). what() is the reason shown to the user.
class TDPackageRejected : public std::runtime_error
{
public:
    explicit TDPackageRejected(const std::string &reason) : std::runtime_error(reason) {}
};
