#include "TransferCommandLineInfo.h"

#include <zylib/app/UnitTestSwitch.h>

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
    Zyv4m8p0i23502t0::splitUnitTestTexts(first, m_first, m_second, m_rest);
}

void TransferCommandLineInfo::parse(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        const bool isSwitch = arg.startsWith(QLatin1Char('/')) || arg.startsWith(QLatin1Char('-'));
        parseParam(String(isSwitch ? arg.mid(1) : arg));
    }
}
