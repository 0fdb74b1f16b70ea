/*
 * Holds one message per error, handed back bare by message() or wrapped in a support notice by
 * fullText().
 */
#include "base/Error.h"

namespace HarvoBase {

Error::Error(const Text &message) : m_message(message) {}

Error::Error(const Error &other) : m_message(other.m_message) {}

Error &Error::operator=(const Error &other)
{
    m_message = other.m_message;
    return *this;
}

Error::~Error() = default;

Text Error::fullText() const
{
    // Built in a local, so m_message stays bare and repeated calls never nest the frame.
    Text t(u"\nAn unexpected error occured.\n\nDescription:\n");
    t += m_message;
    t += Text(u"\n\nPlease contact Harvo's support if this message appears continuously.\n"
              u"Thank you for your co-operation!\n");
    return t;
}

Text Error::message() const
{
    return m_message;
}

// Only builds the error; the caller must throw it.
Error nullPointerError()
{
    return Error(Text(u"Null pointer dereferenced"));
}

} // namespace HarvoBase
