#pragma once

// Switches the process's numeric locale to one with a decimal comma (compiled on the fly with
// localedef into a temporary folder) for the lifetime of the object, so tests can show that
// numbers from files do not follow the user's locale. active() is false where the machine
// cannot build the locale; tests then skip.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
};
