/*
 * Chooses the table that translates the model's display names and installs it for the whole
 * program. A copy for the language beside the program is tried first, then the embedded table; if
 * neither can be read, or translation is switched off, the installed table is cleared. It can be
 * called again after a change of settings, since each path through it either installs or clears.
 */
#include "ModelDataTranslation.h"

#include <zybase/Log.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelTranslation.h>

#include <QCoreApplication>
#include <QFile>

using namespace Zy;

namespace ModelDataTranslation {

namespace {

bool readTable(const QString &path, std::vector<ModelTranslation::Group> &groups)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(Log::Warning, "ModelDataTranslation", __LINE__,
                   QStringLiteral("Translation %1 cannot be read: %2").arg(path, file.errorString()));
        return false;
    }
    QString error;
    if (!ModelTranslation::parse(file.readAll(), groups, &error)) {
        Log::write(Log::Warning, "ModelDataTranslation", __LINE__,
                   QStringLiteral("Translation %1 is ignored: %2").arg(path, error));
        return false;
    }
    return true;
}

} // namespace

QString embeddedTable()
{
    return QStringLiteral(":/zyplova/translation/MODELS.XLF");
}

QString languageCopy(const QString &programFolder, const String &code)
{
    // The code becomes part of a file name, so separators and dots are refused: "../x" gives an
    // empty string, and apply() goes on to the embedded table.
    const QString c = code.toQString().trimmed();
    // A code is three letters; anything else names no file of ours.
    if (c.isEmpty() || c.size() > 8 || c.contains(u'/') || c.contains(u'\\') || c.contains(u'.'))
        return QString();
    return programFolder + QStringLiteral("/Models") + c + QStringLiteral(".xlf");
}

QString apply(int switches, const String &language, const QString &programFolder)
{
    if (!(switches & SwitchModelData)) {
        ModelTranslation::clear();
        return QString();
    }
    std::vector<ModelTranslation::Group> groups;
    const QString copy = languageCopy(programFolder, language);
    // Existence is tested first, so a missing copy is passed over without a warning in the log.
    if (!copy.isEmpty() && QFile::exists(copy) && readTable(copy, groups)) {
        ModelTranslation::install(std::move(groups));
        return copy;
    }
    if (readTable(embeddedTable(), groups)) {
        ModelTranslation::install(std::move(groups));
        return embeddedTable();
    }
    // Keeps a table from an earlier call from staying in force.
    ModelTranslation::clear();
    return QString();
}

QString applyFromSettings()
{
    int switches = 0;
    String language;
    // Without an application the switches stay 0, so apply() clears the table.
    if (AppInterface *app = AppInterface::the()) {
        AllocMain lock(true);
        switches = app->intAttr(AppInterface::AttrTranslationSwitches);
        language = app->textAttr(AppInterface::AttrLanguage);
    }
    return apply(switches, language, QCoreApplication::applicationDirPath());
}

} // namespace ModelDataTranslation
