#pragma once
// The bridge's diagnostics: one line each in the program log at trace level
// under the source "FlexBridge", so a user who raises the log level sees
// what the movies and the bridge said to each other.

#include <string_view>

void bridgeDiagnostic(std::string_view text);
