// The main program's own checks for its "-unittest" run, registered with
// Zy::UnitTest at the program's start (their order: document/SelfCheckSupport.h).
#include <app/App.h>
#include <document/SelfCheckSupport.h>
#include <app/ShellRegistration.h>

#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Exception.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/MessageBox.h>

#include <zybase/Module.h>
#include <zybase/RegKeys.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/scan/PtReference.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineF>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

using namespace Zy;

namespace {

QString checkResources()
{
    const Module *module = getResourceModule();
    if (!module || !module->isInitialised())
        return QStringLiteral("the resource module is not initialised");
    const struct {
        unsigned id;
        const char16_t *text;
    } strings[] = {{2, kWorkspaceTemplateString}, {3, kScanTemplateString}};
    for (const auto &s : strings) {
        const std::optional<QString> loaded = module->loadString(s.id);
        if (!loaded)
            return QStringLiteral("string %1 is missing").arg(s.id);
        if (*loaded != QString::fromUtf16(s.text))
            return QStringLiteral("string %1 reads \"%2\"").arg(s.id).arg(*loaded);
    }
    return {};
}

QString checkSettings()
{
    const AppInterface *app = Models::instance()->getAppInterface();
    if (!app)
        return QStringLiteral("no application interface");
    const String path = String(u"Software\\Dorv\\") + String(app->getAppName()) + String(u"\\Settings");
    const RegKeys settings(path, HKEY_CURRENT_USER);
    const RegKeys probe = settings.subKey(String(u"SelfTest"));
    const String value = String::number(int(QCoreApplication::applicationPid()));
    if (!probe.setKey(String(u"Probe"), value))
        return QStringLiteral("the user settings cannot be written");
    const String back = probe.queryKey(String(u"Probe"));
    settings.deleteSubKey(String(u"SelfTest"));
    if (back.toQString() != value.toQString())
        return QStringLiteral("the user settings gave back \"%1\" for \"%2\"").arg(back.toQString(), value.toQString());
    return {};
}

QString checkWorkspace()
{
    const SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return QStringLiteral("no workspace is open");
    AllocMain lock(ctx.get(), std::chrono::milliseconds(5000));
    if (!lock.isHeld())
        return QStringLiteral("the workspace's model stays locked");
    if (!Models::instance()->theRoot())
        return QStringLiteral("the open workspace has no model root");
    return {};
}

// Registered with the program's start: the plug-ins' checks come in later,
// the ranks keep the order of "all".
UnitTest::Registration s_resources(String(u"resources"), checkResources, SelfCheckRank::Resources);
UnitTest::Registration s_settings(String(u"settings"), checkSettings, SelfCheckRank::Settings);
UnitTest::Registration s_workspace(String(u"workspace"), checkWorkspace, SelfCheckRank::Workspace);

} // namespace
