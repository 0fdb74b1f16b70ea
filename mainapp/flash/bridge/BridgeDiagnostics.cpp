/*
 * Asks whether the level is on before writing; in bridgeDiagnostic this also spares the UTF-8 to
 * QString conversion while trace is off.
 */
#include <flash/bridge/BridgeDiagnostics.h>

#include <zybase/Log.h>

namespace Zy = Zyv4m8p0i23502t0;

void bridgeDiagnostic(std::string_view text)
{
    if (Zy::Log::isEnabled(Zy::Log::Trace))
        Zy::Log::write(Zy::Log::Trace, "FlexBridge", 0, QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void flashLog(const char *source, int level, const QString &text)
{
    if (Zy::Log::isEnabled(level))
        Zy::Log::write(level, source, 0, text);
}
