// Errors thrown inside the point-cloud IO library. Every failure of the
// engine is one of these; only the COM boundary catches them.
#pragma once

#include "base/Text.h"

namespace HarvoBase {

class Error
{
public:
    explicit Error(const Text &message);
    Error(const Error &other);
    Error &operator=(const Error &other);
    virtual ~Error();

    // The framed text shown to a user.
    virtual Text fullText() const;
    // The message alone.
    virtual Text message() const;

private:
    Text m_message;
};

// The message every null check throws.
Error nullPointerError();

class ErrorParser : public Error
{
public:
    explicit ErrorParser(const Text &message) : Error(message) {}
    ErrorParser(const ErrorParser &other) = default;
};

class ErrorSerialisierung : public Error
{
public:
    explicit ErrorSerialisierung(const Text &message) : Error(message) {}
    ErrorSerialisierung(const ErrorSerialisierung &other) = default;
};

class MathError : public Error
{
public:
    explicit MathError(const Text &message) : Error(Text(u"MathError >") + message) {}
    MathError(const MathError &other) = default;
};

class MathErrorZerovector : public MathError
{
public:
    explicit MathErrorZerovector(const Text &message) : MathError(Text(u"Zero vector >") + message) {}
    MathErrorZerovector(const MathErrorZerovector &other) = default;
};

} // namespace HarvoBase
