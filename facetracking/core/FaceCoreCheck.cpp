/*
 * Logs failed conditions through one shared report, after which check hands the result back to its
 * caller and require ends the program.
 */
#include "facetracking/core/FaceCoreCheck.h"

#include "platform/SystemLog.h"

#include <cstdlib>

namespace FaceCoreCheck {

namespace {
void report(const char *operation, const char *source, const char *condition, const std::source_location &where)
{
    SystemLog::format("%s (%s, line %u): check failed: %s", operation, source,
                      static_cast<unsigned>(where.line()), condition);
}
}

// The default `where` is evaluated at the call, so the logged line is the caller's.
bool check(bool ok, const char *operation, const char *source, const char *condition, std::source_location where)
{
    if (!ok)
        report(operation, source, condition, where);
    return ok;
}

void require(bool ok, const char *operation, const char *source, const char *condition, std::source_location where)
{
    if (ok)
        return;
    // Logged first, since abort does not return.
    report(operation, source, condition, where);
    std::abort();
}

}
