#pragma once
// The program's command line. Only a parameter containing "unittest" means
// anything: "/unittest:first,second,rest" asks for the self-test run with
// those three texts. Everything else is ignored.

#include <zybase/String.h>

#include <QStringList>

class TransferCommandLineInfo
{
public:
    using String = Zyv4m8p0i23502t0::String;

    // One parameter, its leading "/" or "-" of a switch already removed.
    void parseParam(const String &param);
    // Every argument after the program name, as they come.
    void parse(const QStringList &arguments);

    bool unitTestRequested() const { return !m_first.isNil(); }
    const String &first() const { return m_first; }
    const String &second() const { return m_second; }
    const String &rest() const { return m_rest; }

private:
    String m_first = String::NIL;
    String m_second = String::NIL;
    String m_rest = String::NIL;
};
