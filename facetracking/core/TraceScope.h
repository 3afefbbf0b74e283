#pragma once

#include <string>

// Marks a main step of the face-tracking core by name and level. It records and prints nothing;
// it keeps the steps' names in the code where a profiler hook would go.
class TraceScope
{
public:
    TraceScope(const wchar_t *name, int level)
    {
        (void)name;
        (void)level;
    }
    TraceScope(const TraceScope &) = delete;
    TraceScope &operator=(const TraceScope &) = delete;

private:
    std::wstring m_name;
};
