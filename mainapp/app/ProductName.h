#pragma once
// The application name, kept in a fixed 32-byte field of the program's
// constant data ("PLOVA" padded with '*') so that a build can be re-branded by
// patching the field. The settings key and the user-interface modes are formed
// from it.

#include <zybase/String.h>

// The name: the field's text before the first '*' (the whole text without one).
const char16_t *productNameFromField();

// The name cut from any 32-byte field; what productNameFromField applies to the
// program's own field.
Zy::String productNameFrom(const char (&field)[32]);
