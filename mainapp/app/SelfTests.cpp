// The program's own checks of its start ("-unittest"): "resources" (the
// resource module and its document strings), "settings" (the user settings
// key takes a value and gives it back), "noprogress" (the checks run with
// progress windows blocked) and "workspace" (start-up left an open workspace
// with its model). The other checks register themselves beside the
// code they check; document/SelfCheckSupport.h keeps the order "all" runs
// them in.
#include <app/ShellRegistration.h>
#include <document/SelfCheckSupport.h>

#include <zybase/Module.h>
#include <zybase/RegKeys.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/ProgressBar.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>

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

QString checkNoProgressWindows()
{
    // A bar made with no show delay would come up at once.
    const int delay = ProgressBar::showDelay();
    ProgressBar::setShowDelay(0);
    bool shown = false;
    {
        ProgressBar bar(String(u"Self-check"), nullptr, 0, 10, false);
        bar.progress(50.0);
        shown = bar.dialog() != nullptr;
    }
    ProgressBar::setShowDelay(delay);
    return shown ? QStringLiteral("a progress window came up while the checks run") : QString();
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

UnitTest::Registration s_resources(String(u"resources"), checkResources, SelfCheckRank::Resources);
UnitTest::Registration s_settings(String(u"settings"), checkSettings, SelfCheckRank::Settings);
UnitTest::Registration s_noProgress(String(u"noprogress"), checkNoProgressWindows, SelfCheckRank::Settings + 1);
UnitTest::Registration s_workspace(String(u"workspace"), checkWorkspace, SelfCheckRank::Workspace);

} // namespace
