#pragma once
// The model-data translation of the program: with bit 0 ("Apply Model Data
// Translation") of application attribute 141 the display names of the model
// come from the translation table: "Models<code>.xlf" beside the program
// for the language of attribute 140 when there is a readable one, else the
// embedded MODELS.XLF. A copy that cannot be read is logged and left aside.
// Without bit 0 names show as they are.
#include <zybase/String.h>

#include <QString>

namespace ModelDataTranslation {

enum : int { SwitchModelData = 0x1 };

QString embeddedTable();
// "<folder>/Models<code>.xlf"; empty without a code.
QString languageCopy(const QString &programFolder, const Zy::String &code);
// Installs (or clears) the table for these settings; answers the file used
// ("" when the names stay untranslated).
QString apply(int switches, const Zy::String &language, const QString &programFolder);
// apply() with the application's attributes 141 and 140 and the program's
// folder.
QString applyFromSettings();

} // namespace ModelDataTranslation
