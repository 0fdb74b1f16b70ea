#include "TransferCommandLineInfo.h"

using Zyv4m8p0i23502t0::String;

void TransferCommandLineInfo::parseParam(const String &param)
{
    if (!param.contains(String(u"unittest")))
        return;
    // Whatever follows "unittest" and one separator, counted from the start
    // of the parameter; never NIL, even when nothing follows.
    String first = param.length() > 9 ? param.substr(9).trim() : String::copyEmpty();
    if (first.isNil() || first.isNull())
        first = String::copyEmpty();
    m_first = first;
    const int comma = first.find(u',');
    if (comma < 0)
        return;
    const int comma2 = first.find(u',', comma + 1);
    if (comma2 >= 0)
        m_rest = first.substr(comma2 + 1).trim(String::TrimStart);
    m_second = first.substr(comma + 1, comma2).trim(String::TrimStart);
    m_first = first.substr(0, comma).trim(String::TrimEnd);
}

void TransferCommandLineInfo::parse(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        const bool isSwitch = arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-'));
        parseParam(String(isSwitch ? arg.mid(1) : arg));
    }
}
