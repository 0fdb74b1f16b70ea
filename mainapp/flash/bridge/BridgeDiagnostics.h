#pragma once
// The bridge's diagnostics: one line each in the program log at trace level
// under the source "FlexBridge", so a user who raises the log level sees
// what the movies and the bridge said to each other.

#include <string_view>

class QString;

void bridgeDiagnostic(std::string_view text);
// One line in the program log under `source` at `level`, written only when
// that level is on (the Flash side's other sources use it too).
void flashLog(const char *source, int level, const QString &text);
