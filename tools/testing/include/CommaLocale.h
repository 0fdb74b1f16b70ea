#pragma once
// A locale whose decimal separator is a comma, made for the test at run time
// (the machine may have no such locale installed). While it exists, LC_NUMERIC
// is that locale; the destructor restores LC_NUMERIC and LOCPATH and removes
// the private folder. Not for use while other threads format numbers.
#include <string>

namespace zytest {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // The comma locale is in effect; otherwise error() says why not.
    bool active() const { return m_active; }
    const std::string &error() const { return m_error; }

private:
    std::string m_dir;
    std::string m_oldNumeric;
    std::string m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
    std::string m_error;
};

} // namespace zytest
