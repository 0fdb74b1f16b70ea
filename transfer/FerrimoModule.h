#pragma once
#include <zybase/Module.h>

namespace Zyv4m8p0i23502t0 {
// The program's Module, its resources registered.
Module *ferrimoModule();
} // namespace Zyv4m8p0i23502t0

// Resource ids of the program.
inline constexpr unsigned IDD_TRANSFER_DIALOG = 102;
inline constexpr unsigned IDI_FERRIMO = 129;
inline constexpr unsigned IDR_TRAY_MENU = 130;
