#pragma once

#include <cstdint>
#include <source_location>

// Precondition checks of the face-tracking core. A failed check is logged with the operation,
// its source unit and the condition. Checks that only a programming error can fail end the
// program; checks that a damaged model or face can fail let the caller return its no-match
// result (see kNoMatch).
namespace FaceCoreCheck {

// The similarity that stands for "no match": every best-match search starts from it, and a
// comparison or score whose precondition fails returns it. Real similarities lie in [-1, 1].
inline constexpr double kNoMatch = -1000000.0;

// Results of the core's loaders: success, and the generic failure code that callers report.
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusFailed = static_cast<std::int32_t>(0x80004005u);

// Logs the failure and returns false when `ok` is false; returns true otherwise.
bool check(bool ok, const char *operation, const char *source, const char *condition,
           std::source_location where = std::source_location::current());

// Logs the failure and aborts when `ok` is false.
void require(bool ok, const char *operation, const char *source, const char *condition,
             std::source_location where = std::source_location::current());

}
