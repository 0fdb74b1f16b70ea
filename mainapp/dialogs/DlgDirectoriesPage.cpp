/*
 * Edits the folder settings held as application attributes. loadSettings copies the attributes
 * into members and joins the project locations into one text; storeSettings splits that text again
 * and writes everything back. The button handlers first save the controls into the members, then
 * change a member, then show all members again, so text typed in other fields survives. Joining
 * and splitting undo each other only while no location contains ";", which is why a picked folder
 * is checked before it is appended.
 */
#include "DlgDirectoriesPage.h"

#include <document/AppDoc.h>

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QCheckBox>
#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDirectoriesPage, PropBase, u"DlgDirectoriesPage")

DlgDirectoriesPage::DlgDirectoriesPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

String DlgDirectoriesPage::joinLocations(const TextList &locations)
{
    String text;
    for (const String &location : locations)
        text << location << u";";
    return text;
}

TextList DlgDirectoriesPage::splitLocations(const String &text)
{
    TextList locations;
    // The closing ";" leaves an empty last part, which is skipped: "C:\a;D:\b;" gives two
    // locations, not three. Doubled separators typed by the user add nothing either.
    for (const QString &part : text.toQString().split(u';', Qt::SkipEmptyParts))
        locations.push_back(String(part));
    return locations;
}

String DlgDirectoriesPage::appendLocation(const String &text, const String &folder)
{
    String result = text;
    // The user may have typed a location without its ";": "C:\a" plus "D:\b" becomes "C:\a;D:\b;",
    // whereas without this step the two would merge into one.
    if (!result.isEmpty() && !result.endsWith(String(u";")))
        result << u";";
    result << folder << u";";
    return result;
}

void DlgDirectoriesPage::loadSettings()
{
    AppInterface *app = AppInterface::the();
    // Without an application object the members keep their present values.
    if (!app)
        return;
    AllocMain lock(true);
    m_auto = app->intAttr(AppInterface::AttrOrbiloFolderFromExport) != 0 ? 1 : 0;
    m_orbilo = app->textAttr(AppInterface::AttrOrbiloFolder);
    m_import = app->textAttr(AppInterface::AttrSnapshotsFolder);
    m_locations = joinLocations(app->textListAttr(AppInterface::AttrProjectLocations));
}

void DlgDirectoriesPage::storeSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    {
        AllocMainAll lock(true);
        // Stored as exactly 1 or 0, whatever non-zero value the member has.
        app->setAttrValue(AppInterface::AttrOrbiloFolderFromExport, m_auto != 0 ? 1 : 0);
        app->setAttrValue(AppInterface::AttrOrbiloFolder, m_orbilo);
        app->setAttrValue(AppInterface::AttrSnapshotsFolder, m_import);
        app->setAttrValue(AppInterface::AttrProjectLocations, splitLocations(m_locations));
    }
    // Outside the all-contexts lock: the statistics read the folders.
    app->refreshProjectStats();
}

// The folder field and its picker can be used only while the folder does not follow the last
// export. The member is read, not the check box, so the box must have been saved first.
void DlgDirectoriesPage::enableOrbiloFolder()
{
    for (int id : {int(IdOrbiloFolder), int(IdOrbiloPicker)})
        if (QWidget *w = control(id))
            w->setEnabled(m_auto == 0);
}

bool DlgDirectoriesPage::promptFolder(unsigned titleId, const char16_t *title, const String &preset, String &folder)
{
    PromptFilename prompt(programString(titleId, title), String(), PromptFilename::Folder, window());
    prompt.setPresetPath(preset);
    // Any answer but 1 leaves the caller's folder untouched.
    if (prompt.prompt() != 1)
        return false;
    folder = prompt.getFileName();
    // A confirmed prompt without a name counts as cancelled, so callers do not overwrite a folder
    // with an empty text.
    return !folder.isEmpty();
}

bool DlgDirectoriesPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    on<QCheckBox>(IdOrbiloAuto, &QCheckBox::clicked, [this] {
        // The order matters: the new check state has to be in m_auto before enableOrbiloFolder
        // looks at it.
        UpdateData(true);
        enableOrbiloFolder();
        UpdateData(false);
    });
    on<QPushButton>(IdOrbiloPicker, &QPushButton::clicked, [this] {
        UpdateData(true);
        // The prompt fills a local, so m_orbilo changes only when a folder was really chosen.
        String folder;
        if (promptFolder(StrOrbiloFolder, u"PLOVA Orbilo Folder:", String(), folder))
            m_orbilo = folder;
        UpdateData(false);
    });
    on<QPushButton>(IdLocationsPicker, &QPushButton::clicked, [this] {
        UpdateData(true);
        String folder;
        if (promptFolder(StrAddProjectFolder, u"Add Project Folder:", String(), folder)) {
            if (isKeepableLocation(folder)) {
                m_locations = appendLocation(m_locations, folder);
            } else {
                // The joined list would split it into two wrong locations.
                QString text = programString(StrSemicolonFolder, u"The folder %s cannot be a project location: its "
                                                                 u"name holds a \";\", which separates the locations.");
                text.replace(QStringLiteral("%s"), folder.toQString());
                SyncMessageBoxUserInform(String(text), MB_OK | MB_ICONWARNING);
            }
        }
        UpdateData(false);
    });
    on<QPushButton>(IdImportPicker, &QPushButton::clicked, [this] {
        UpdateData(true);
        String folder;
        // This prompt starts from the folder already set; the other two get no preset.
        if (promptFolder(StrImportFolder, u"Import Folder:", m_import, folder))
            m_import = folder;
        UpdateData(false);
    });
    // Uses m_auto as it is now. loadSettings fills members without touching controls, so it should
    // run before the window is created.
    enableOrbiloFolder();
    UpdateData(false);
    return true;
}

void DlgDirectoriesPage::DoDataExchange(DataExchange &dx)
{
    dx.check(IdOrbiloAuto, m_auto);
    dx.text(IdOrbiloFolder, m_orbilo);
    dx.text(IdLocations, m_locations);
    dx.text(IdImportFolder, m_import);
}
