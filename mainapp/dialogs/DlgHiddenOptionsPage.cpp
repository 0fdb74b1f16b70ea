/*
 * Moves state between the running program and three option pages of check boxes, held in the
 * members as 0 or 1. For the first two pages loadSettings copies the program's state into the
 * members, DoDataExchange moves it between members and controls, and storeSettings writes the
 * members back. Neither loadSettings touches the controls, so an UpdateData(false) must follow
 * before the new values show. The third page has no store step: it reads its state when
 * constructed and writes it from the click handler.
 */
#include "DlgHiddenOptionsPage.h"

#include <document/AppServices.h>
#include <document/AppDoc.h>

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgHiddenOptionsPage, PropBase, u"DlgHiddenOptionsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgInternalsPage, PropBase, u"DlgInternalsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgAdminModePage, PropBase, u"DlgAdminModePage")

// ---- Special

DlgHiddenOptionsPage::DlgHiddenOptionsPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgHiddenOptionsPage::loadSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMain lock(true);
    // The memory mode is no numbered attribute but belongs to AppServices; if the application
    // object is of another class, m_memory keeps its value.
    if (auto *cApp = dynamic_cast<AppServices *>(app))
        m_memory = cApp->isMinimizedMemoryDemand() ? 1 : 0;
    // Folds any non-zero attribute to 1, so a stored 5 ticks the box just as 1 does.
    auto flag = [app](int number) { return app->intAttr(number) != 0 ? 1 : 0; };
    m_animations = flag(AppInterface::AttrGuiAnimations);
    m_viewsFolder = flag(AppInterface::AttrTreeShowViewsFolder);
    m_hiddenObjects = flag(AppInterface::AttrShowHiddenObjects);
    m_markOnlyFilteredOut = flag(AppInterface::AttrMarkOnlyFilteredOutPoints);
    m_overlap = flag(AppInterface::AttrShowOverlappingAreas);
}

// Writes what the members hold and does not read the controls itself: an UpdateData(true) must
// have run before, or the user's last clicks are not stored.
void DlgHiddenOptionsPage::storeSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    {
        // The block ends this lock before AllocMainAll is taken for the attributes below.
        AllocMain lock(true);
        if (auto *cApp = dynamic_cast<AppServices *>(app))
            cApp->setMinimizedMemoryDemand(m_memory != 0);
        // The model context gets the same mode as the application; with no context this step is
        // skipped.
        if (SmartPtr<ModelContext> ctx = Models::instance()->context(-1))
            ctx->setMinimizedMemory(m_memory != 0);
    }
    AllocMainAll lock(true);
    app->setAttrValue(AppInterface::AttrGuiAnimations, m_animations ? 1 : 0);
    app->setAttrValue(AppInterface::AttrTreeShowViewsFolder, m_viewsFolder ? 1 : 0);
    app->setAttrValue(AppInterface::AttrShowHiddenObjects, m_hiddenObjects ? 1 : 0);
    app->setAttrValue(AppInterface::AttrMarkOnlyFilteredOutPoints, m_markOnlyFilteredOut ? 1 : 0);
    app->setAttrValue(AppInterface::AttrShowOverlappingAreas, m_overlap ? 1 : 0);
    // The overlap flag is held twice, as an attribute and in the view settings, and both are set
    // here so that they agree.
    app->getViewPropSettings().showOverlappingAreas = m_overlap != 0;
}

bool DlgHiddenOptionsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    UpdateData(false);
    return true;
}

void DlgHiddenOptionsPage::DoDataExchange(DataExchange &dx)
{
    dx.check(IdMinimizedMemory, m_memory);
    dx.check(IdGuiAnimations, m_animations);
    dx.check(IdViewsFolder, m_viewsFolder);
    dx.check(IdHiddenObjects, m_hiddenObjects);
    dx.check(IdMarkOnlyFilteredOut, m_markOnlyFilteredOut);
    dx.check(IdOverlap, m_overlap);
}

// ---- Internals

DlgInternalsPage::DlgInternalsPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module), m_logOn(Models::isLogFileOn() ? 1 : 0)
{
}

void DlgInternalsPage::loadSettings()
{
    AllocMain lock(true);
    m_fileName = Models::getLastLogFilePath();
    m_logOn = Models::isLogFileOn() ? 1 : 0;
}

// Needs a window, so a page never shown leaves the log as it is. The members must already hold the
// user's input.
void DlgInternalsPage::storeSettings()
{
    if (!hasWindow())
        return;
    Models::setLogFile(m_fileName);
    if (!Models::switchLogTo(m_logOn == 1)) {
        String text(u"The log file ");
        text << Models::getLastLogFilePath() << u" cannot be opened; the log is not written to a file.";
        SyncMessageBoxUserInform(text, MB_OK | MB_ICONWARNING);
    }
    // Reads the state back, so that after a failed switch the page shows what the log reports and
    // not what was asked for.
    loadSettings();
    UpdateData(false);
}

void DlgInternalsPage::promptLogFile()
{
    // Takes over the typed name first, as the prompt starts from it; with the log switched off
    // there is no prompt.
    if (!UpdateData(true) || !m_logOn)
        return;
    // Splits the name for the prompt: "logs/a.txt" presets the file name "a.txt" and the path
    // "logs".
    const QFileInfo current(m_fileName.toQString());
    PromptFilename prompt(programString(StrPromptTitle, u"Log File"), String(current.fileName()),
                          PromptFilename::Save, window());
    prompt.setFilter(programString(StrPromptFilter, u"Dorv Log File (*.txt,*.log)\n*.txt;*.log"));
    prompt.setPresetPath(String(current.path()));
    // The log is appended to: choosing an existing file is no overwrite.
    prompt.setOptions(PromptFilename::NoOverwritePrompt);
    // The choice goes only into the member and the edit field; the log changes file in
    // storeSettings.
    if (prompt.prompt() == 1) {
        m_fileName = prompt.getFileName();
        UpdateData(false);
    }
}

bool DlgInternalsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // The exchange on each click also makes DoDataExchange enable or disable the name field.
    on<QCheckBox>(IdUseLogFile, &QCheckBox::clicked, [this] { UpdateData(true); });
    on<QPushButton>(IdLogPrompt, &QPushButton::clicked, [this] { promptLogFile(); });
    UpdateData(false);
    return true;
}

void DlgInternalsPage::DoDataExchange(DataExchange &dx)
{
    dx.check(IdUseLogFile, m_logOn);
    dx.text(IdLogFileName, m_fileName);
    // Must follow the check above, which in the save direction has just refreshed m_logOn.
    if (QWidget *edit = control(IdLogFileName))
        edit->setEnabled(m_logOn != 0);
}

// ---- Administration mode

DlgAdminModePage::DlgAdminModePage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
    if (AppInterface *app = AppInterface::the())
        m_adminMode = app->isAdminMode() ? 1 : 0;
}

bool DlgAdminModePage::OnInitDialog()
{
    PropBase::OnInitDialog();
    on<QCheckBox>(IdAdminMode, &QCheckBox::clicked, [this] {
        // A right within the program: it changes now, not on Apply.
        m_adminMode = m_adminMode ? 0 : 1;
        if (AppInterface *app = AppInterface::the())
            app->setAdminMode(m_adminMode != 0);
        UpdateData(false);
    });
    UpdateData(false);
    return true;
}

void DlgAdminModePage::DoDataExchange(DataExchange &dx)
{
    // The save direction is left out, so m_adminMode changes only in the click handler, which
    // flips it; reading the box here as well could make the two disagree.
    if (!dx.isSave())
        dx.check(IdAdminMode, m_adminMode);
}
