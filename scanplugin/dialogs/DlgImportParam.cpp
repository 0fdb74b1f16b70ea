/*
 * Collects a file name and six group flags, and raises them as an import action on the scanner's
 * parameter set. Opening loads the last instruction through getValues, browse changes only the
 * file name, and setValues packs the members into a string map for the action's observers. The
 * members hold the state between these steps: UpdateData(true) reads the controls into them,
 * UpdateData(false) writes them back.
 */
#include "DlgImportParam.h"

#include "../Common/Scanning/ZyScanAppInterf_requests.h"
#include "../Common/ZyScanAppInterf_common.h"

#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ScannerActions.h>
#include <zylib/scan/ScannerParam.h>
#include <zylib/ui/PromptFilename.h>

#include <QAbstractButton>

using namespace Zyv4m8p0i23502t0;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgImportParam, DlgBase, u"DlgImportParam")

DlgImportParam::DlgImportParam(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

String DlgImportParam::fileFilter()
{
    // Labels and patterns alternate, one to a line, which gives four pairs. The first pair goes
    // with the default extension set in browse.
    return String(u"Dorv Laser Scan file (*.kvs)\n*.kvs\nText file (*.txt)\n*.txt\n"
                  u"ZyScan file (*.Zyscan)\n*.Zyscan\nAll Files (*.*)\n*.*");
}

bool DlgImportParam::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *b = item<QAbstractButton>(IdBrowse))
        connect(b, &QAbstractButton::clicked, this, [this] { browse(); });
    getValues();
    // getValues may have taken this flag from the last import, so it is cleared afterwards, and a
    // second UpdateData is needed to show that.
    m_statusBlocks = 0;
    UpdateData(false);
    // The advanced groups are the operator's.
    ScanAppInterf *app = ScanAppInterf::the();
    // A missing application counts as missing operator rights.
    if (!app || !app->getOperatorMode())
        for (int id : {IdMainBlock, IdStatusBlocks})
            if (QWidget *w = control(id))
                w->hide();
    return true;
}

void DlgImportParam::DoDataExchange(DataExchange &dx)
{
    // A further flag needs a line here, one in getValues and one in setValues; without this one
    // the check box and the member drift apart.
    dx.text(IdFileName, m_fileName);
    dx.check(IdSensor, m_sensor);
    dx.check(IdPc, m_pc);
    dx.check(IdBasis, m_basis);
    dx.check(IdMirror, m_mirror);
    dx.check(IdMainBlock, m_mainBlock);
    dx.check(IdStatusBlocks, m_statusBlocks);
}

void DlgImportParam::getValues()
{
    {
        // The inner block ends the lock before UpdateData touches the controls.
        AllocMain lock(true, Models::instance()->context(-1));
        ScanAppInterf *app = ScanAppInterf::the();
        if (const auto last = app ? app->getParamUseInstruction() : std::nullopt) {
            using Tok = ScanAppRequests;
            // A field the last instruction lacks leaves the member as it was, at first its
            // default. Any non-zero number becomes 1, so 2 reads as 1.
            auto flag = [&](int token, int &member) {
                if (const RecordValue *v = last->get(0, token))
                    member = v->toInt() != 0;
            };
            flag(Tok::UseSensorField, m_sensor);
            flag(Tok::UsePcField, m_pc);
            flag(Tok::UseBasisField, m_basis);
            flag(Tok::UseMirrorField, m_mirror);
            flag(Tok::UseMainField, m_mainBlock);
            flag(Tok::UseStatusBlocks, m_statusBlocks);
            if (const RecordValue *v = last->get(0, Tok::FilePathToken); v && v->isText())
                m_fileName = String::fromUtf8(v->toText());
        }
    }
    UpdateData(false);
}

void DlgImportParam::browse()
{
    // Takes over what was typed and ticked so far; otherwise the UpdateData(false) at the end
    // would put the older member values back into the controls.
    UpdateData(true);
    PromptFilename prompt(String::fromResource(IdsTitle, getModule()), String(), PromptFilename::Open, this);
    prompt.setFilter(fileFilter());
    prompt.setDefaultExtension(String(u"kvs"));
    prompt.setFilterIndex(1);
    // A cancelled prompt keeps the name there was.
    if (prompt.prompt() == 1)
        m_fileName = prompt.getFileName();
    UpdateData(false);
}

void DlgImportParam::setValues()
{
    UpdateData(true);
    AllocMain lock(true, Models::instance()->context(-1));
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    SmartPtr<ScannerParam> parameters(app->getScannerParam());
    // The action is raised on an attribute of the parameter set, so an empty set is created when
    // the application has none yet.
    if (!parameters) {
        parameters = new ScannerParam();
        app->setScannerParam(parameters.get());
    }
    using A = ActionScanPluginImportScannerParam;
    // The map carries texts, so a flag travels as "1" or "0".
    auto flag = [](int on) { return String(on ? u"1" : u"0"); };
    SmartPtr<InfoStringMap> map(new InfoStringMap);
    map->addInfo(A::filename(), m_fileName);
    map->addInfo(A::useSensorField(), flag(m_sensor));
    map->addInfo(A::usePcField(), flag(m_pc));
    map->addInfo(A::useBasisField(), flag(m_basis));
    map->addInfo(A::useMirrorField(), flag(m_mirror));
    map->addInfo(A::useStatusBlocks(), flag(m_statusBlocks));
    map->addInfo(A::useMainField(), flag(m_mainBlock));
    StringAttr *action = parameters->actionAttr();
    // The map is attached before the value is set, so an observer called by the change finds it
    // there.
    action->addNotifyInfo(map.get());
    action->setValue(AttrStrings::key(AttrStrings::ScanPluginImportScannerParam));
    // The next raise of the same action is a change again.
    action->assignQuietly(String());
}
