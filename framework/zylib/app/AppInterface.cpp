#include "AppInterface.h"

#include <zybase/Log.h>
#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/app/Plugin.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/JobManager.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/exec/Task.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/CanvasViewer.h>

#include <QWidget>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(AppInterface, AttrContainer, u"AppInterface")

namespace {

enum Kind { Int, Double, Text, Texts };
struct AttrDef
{
    int number;
    Kind kind;
    const char16_t *name;
    double initial;
};

// The application's attribute table. Names are the keys the attribute passes
// use in the registry.
const AttrDef kAttrs[] = {
    {24, Int, u"MaxScanSize", 0},          {25, Int, u"AutoMaxScanSize", 0},
    {26, Int, u"LoadScanColor", 1},        {27, Int, u"SaveModifiedScanPoints", 0},
    {29, Int, u"ColorizeAllScanPoints", 0},
    {73, Int, u"ExportSetting73", 0},      {74, Double, u"ExportSetting74", 0},
    {75, Double, u"ExportSetting75", 0},   {76, Text, u"ExportSetting76", 0},
    {77, Double, u"ExportSetting77", 0},   {78, Double, u"ExportSetting78", 0},
    {79, Int, u"ExportSetting79", 0},      {80, Double, u"ExportSetting80", 0},
    {81, Int, u"ExportSetting81", 0},      {82, Int, u"ExportSetting82", 0},
    {83, Int, u"ExportSetting83", 0},      {88, Int, u"Setting88", 0},
    {93, Double, u"Setting93", 0},         {94, Double, u"Setting94", 10.0},
    {95, Double, u"Setting95", 0.05},      {97, Int, u"ShowOverlappingAreas", 1},
    {116, Int, u"Setting116", 0},          {117, Int, u"ExportSetting117", 0},
    {119, Text, u"IdentifyObjectsKind", 0}, {120, Text, u"IdentifyObjectsParameters", 0},
    {142, Text, u"UIModes", 0},            {147, Int, u"Setting147", 0},
    {148, Int, u"Setting148", 0},          {149, Double, u"Setting149", 0},
    {150, Double, u"Setting150", 0},       {151, Int, u"Setting151", 0},
    {156, Int, u"TabbedDocuments", 1},     {186, Double, u"ExamineValueA", 0.1},
    {187, Double, u"ExamineValueB", 0.3},  {188, Int, u"ExamineSnap", 1},
    {189, Int, u"ExamineSecond", 0},       {196, Int, u"UseProjectSelector", 0},
    {198, Int, u"AutoSDCardTransfer", 0},
    {91, Int, u"TreeShowViewsFolder", 0},  {113, Int, u"DisplayLengthUnit", 0},
    {114, Int, u"SmallSizesUnit", 0},      {115, Int, u"AngleUnit", 0},
    {140, Text, u"Language", 0},           {141, Int, u"TranslationSwitches", 0},
    {143, Int, u"GuiAnimations", 1},       {152, Int, u"MarkOnlyFilteredOutPoints", 0},
    {191, Int, u"OrbiloProjectsFolderFromExport", 1}, {192, Text, u"OrbiloProjectsFolder", 0},
    {194, Text, u"ScannerSnapshotsFolder", 0}, {195, Texts, u"ProjectLocations", 0},
    {199, Int, u"ShowHiddenObjects", 0},
};

// Length units are the application's settings (attributes 113 to 117).
[[maybe_unused]] const bool s_lengthUnitsFromApp = [] {
    LengthConverterOnUsage::setUnitSource([](int attribute) {
        Models *models = Models::instance();
        AppInterface *app = models ? models->getAppInterface() : nullptr;
        return app ? app->intAttr(attribute) : 0;
    });
    return true;
}();

} // namespace

AppInterface::AppInterface()
{
    // Tasks accepted for showing get their view on the user-interface
    // thread, from whichever application object is current then.
    JobManager::setPresenter([](Job *job) {
        SmartPtr<TaskBase> task(classCast<TaskBase>(job));
        if (!task)
            return;
        getDelayedOperations().delayOperation(makeFunctor([task] {
            if (AppInterface *app = AppInterface::the())
                app->createTaskView(task);
        }), false, "AppInterface", __LINE__);
    });
}

BaseViewer *AppInterface::createTaskView(const SmartPtr<TaskBase> &)
{
    return nullptr;
}
AppInterface::~AppInterface()
{
    if (Models::instance()->getAppInterface() == this)
        Models::instance()->setAppInterface(nullptr);
}

AppInterface *AppInterface::the()
{
    return Models::instance()->getAppInterface();
}

void AppInterface::initAttributes()
{
    for (const AttrDef &d : kAttrs) {
        switch (d.kind) {
        case Int:
            define<CustAttr<int>>(d.number, String(d.name))->storeValue(int(d.initial));
            break;
        case Double:
            define<CustAttr<double>>(d.number, String(d.name))->storeValue(d.initial);
            break;
        case Text:
            define<CustAttr<String>>(d.number, String(d.name));
            break;
        case Texts:
            define<CustAttr<TextList>>(d.number, String(d.name));
            break;
        }
    }
}

void AppInterface::init(int createType, const AttrContainer *templ)
{
    AttrContainer::init(createType, templ);
}

void AppInterface::initTimers()
{
    // Framework timers run on the event loop; nothing to start before it.
}

const char16_t *AppInterface::getAppName() const
{
    return u"";
}

void AppInterface::getAppSpecificUIModes(StringSet &modes) const
{
    const String name(getAppName());
    if (!name.isEmpty())
        modes.insert(name.toQString());
}

StringSet AppInterface::parseUIModes(const String &text)
{
    StringSet modes;
    for (const QString &m : text.toQString().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!m.trimmed().isEmpty())
            modes.insert(m.trimmed());
    return modes;
}

String AppInterface::formatUIModes(const StringSet &modes)
{
    QStringList list(modes.begin(), modes.end());
    list.sort(Qt::CaseInsensitive);
    return String(list.join(QLatin1Char(';')));
}

StringSet AppInterface::getUIModes() const
{
    return parseUIModes(textAttr(AttrUIModes));
}

void AppInterface::setUIModes(const StringSet &modes)
{
    setAttrValue(AttrUIModes, formatUIModes(modes));
}

int AppInterface::preInit() { return 0; }
int AppInterface::postInit(int argc, const char16_t *const *argv)
{
    // The plug-ins' post-initialisation comes next and reaches the program
    // through the framework: it must be complete.
    auto refuse = [](int code, const QString &why) {
        Log::write(Log::Error, "AppInterface", __LINE__, QStringLiteral("Post-initialisation failed: %1").arg(why));
        return code;
    };
    if (the() != this)
        return refuse(RC_NOT_LOADED, QStringLiteral("the application interface is not installed"));
    if (MainThreadIdContainer::getMainThreadID() == 0)
        return refuse(RC_NOT_LOADED, QStringLiteral("the user-interface thread is not known"));
    if (argc < 0 || (argc > 0 && !argv))
        return refuse(RC_MISSING_ARGUMENT, QStringLiteral("no argument vector"));
    for (int i = 0; i < argc; ++i)
        if (!argv[i])
            return refuse(RC_MISSING_ARGUMENT, QStringLiteral("argument %1 is missing").arg(i));
    if (argv && argv[argc])
        return refuse(RC_MISSING_ARGUMENT, QStringLiteral("the argument vector has no end mark"));
    QStringList names;
    for (const SmartPtr<Plugin> &p : PluginManager::the().plugins())
        names << p->getName().toQString();
    Log::write(Log::Info, "AppInterface", __LINE__,
               QStringLiteral("Post-initialisation with %1 plug-in(s): %2").arg(names.size()).arg(names.join(QStringLiteral(", "))));
    return RC_OK;
}

void AppInterface::createDefaultInstances() {}

int AppInterface::createShortcutToScansFolder(const String &workspacePath, const String &scansFolder)
{
    // A symbolic link beside the workspace, named like the scans folder, leads
    // to it. Whatever already has that name is kept: only a link to the same
    // folder counts as done.
    auto fail = [&](int code, const QString &why) {
        Log::write(Log::Warning, "AppInterface", __LINE__,
                   QStringLiteral("No link to the scans folder %1 beside %2: %3")
                       .arg(scansFolder.toQString(), workspacePath.toQString(), why));
        return code;
    };
    if (workspacePath.isEmpty() || scansFolder.isEmpty())
        return fail(RC_MISSING_ARGUMENT, QStringLiteral("a path is missing"));
    const QFileInfo target(scansFolder.toQString());
    if (!target.isDir())
        return fail(RC_READ_FAILED, QStringLiteral("the scans folder does not exist"));
    const QString targetPath = target.canonicalFilePath();
    const QFileInfo workspace(workspacePath.toQString());
    const QFileInfo folder(workspace.absolutePath());
    if (!folder.isDir())
        return fail(RC_WRITE_FAILED, QStringLiteral("the workspace folder does not exist"));
    QString name = target.fileName();
    if (name.isEmpty())
        name = QStringLiteral("Scans");
    const QString linkPath = QDir(folder.absoluteFilePath()).filePath(name);
    const QFileInfo existing(linkPath);
    if (existing.isSymLink() || existing.exists()) {
        if (existing.canonicalFilePath() == targetPath)
            return RC_OK;
        return fail(RC_WRITE_FAILED, QStringLiteral("%1 already exists").arg(linkPath));
    }
    if (::symlink(QFile::encodeName(targetPath).constData(), QFile::encodeName(linkPath).constData()) != 0)
        return fail(RC_WRITE_FAILED, QString::fromLocal8Bit(std::strerror(errno)));
    Log::write(Log::Info, "AppInterface", __LINE__, QStringLiteral("Linked %1 to %2").arg(linkPath, targetPath));
    return RC_OK;
}
int AppInterface::readSettings() { return 0; }
int AppInterface::writeSettings() { return 0; }

void AppInterface::setImportSettings(const ImportSettings &s)
{
    m_importSettings = s;
}

int AppInterface::evaluateMaxScanSizeSuggestion() const
{
    // A loaded point takes about 64 bytes with its colour, normal and
    // index; a quarter of the physical memory is left to one scan, in whole
    // millions between 1 and 1000.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 10'000'000;
    const double points = double(pages) * double(pageSize) / 4.0 / 64.0;
    const double millions = std::clamp(std::floor(points / 1e6), 1.0, 1000.0);
    return int(millions) * 1'000'000;
}

void AppInterface::setThirdSettings(const ThirdSettings &s)
{
    m_thirdSettings = s;
}

int AppInterface::intAttr(int number) const
{
    const Attribute *a = getAttribute(number);
    if (!a)
        return 0;
    if (auto *i = classCast<const Attr<int>>(a))
        return i->getValue();
    return int(a->getValueString().toDouble());
}

double AppInterface::doubleAttr(int number) const
{
    const Attribute *a = getAttribute(number);
    if (!a)
        return 0;
    if (auto *d = classCast<const Attr<double>>(a))
        return d->getValue();
    return a->getValueString().toDouble();
}

String AppInterface::textAttr(int number) const
{
    const Attribute *a = getAttribute(number);
    return a ? a->getValueString() : String::EMPTY;
}

void AppInterface::setAttrValue(int number, int v)
{
    if (auto *i = attr<Attr<int>>(number))
        i->setValue(v);
    else if (auto *d = attr<Attr<double>>(number))
        d->setValue(double(v));
}

void AppInterface::setAttrValue(int number, double v)
{
    if (auto *d = attr<Attr<double>>(number))
        d->setValue(v);
    else if (auto *i = attr<Attr<int>>(number))
        i->setValue(int(v));
}

void AppInterface::setAttrValue(int number, const String &v)
{
    if (auto *s = attr<Attr<String>>(number))
        s->setValue(v);
}

TextList AppInterface::textListAttr(int number) const
{
    auto *l = classCast<const Attr<TextList>>(getAttribute(number));
    return l ? l->getValue() : TextList();
}

void AppInterface::setAttrValue(int number, const TextList &v)
{
    if (auto *l = attr<Attr<TextList>>(number))
        l->setValue(v);
}

int AppInterface::addStatusCtrl(QWidget *, int, const String &, int) { return 26; }
QWidget *AppInterface::getStatusBar() { return nullptr; }
int AppInterface::getStatusBarIndex(int n) { return n; }
BaseViewer *AppInterface::getActiveMDIViewer() { return nullptr; }

BaseViewer *AppInterface::openView2d(const SmartPtr<PtSetObject> &) { return nullptr; }

namespace {
const String kPointSelection2d(u"PointSelection2d");
}

SmartPtr<PtSelectionBase> AppInterface::currentPointSelection(ModelContext *context)
{
    if (!context)
        return nullptr;
    return SmartPtr<PtSelectionBase>(dynamic_cast<PtSelectionBase *>(context->getMemberObject(kPointSelection2d)));
}

namespace {
// Makes the selection `make` gives (from the one before and the context)
// the context's current one, then lets the views repaint without the model
// lock: the 2-D views and the 3-D views that show a scan's grid. A null
// selection from `make` is refused (26) unless `mayClear`, where it leaves
// the context without one.
template <typename Make>
int replacePointSelection(Make make, bool mayClear = false)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    if (!ctx)
        return 26;
    SmartPtr<PtSelectionBase> before, now;
    {
        AllocMain lock(true, ctx);
        before = AppInterface::currentPointSelection(ctx.get());
        now = make(before, *ctx);
        if (!now && !mayClear)
            return 26;
        if (!now && !before)
            return 0;
        ctx->setMemberObject(kPointSelection2d, now.get());
    }
    for (BaseViewer *v : BaseViewer::getViewerList()) {
        auto *view = dynamic_cast<CanvasViewer *>(v);
        if (!view)
            continue;
        if (before)
            view->deselectPoints(before.get());
        if (now)
            view->selectPoints(now.get());
    }
    return 0;
}
} // namespace

int AppInterface::select(const SmartPtr<PtSelectionBase> &selection)
{
    if (!selection)
        return 26;
    return replacePointSelection([&](const SmartPtr<PtSelectionBase> &before, ModelContext &ctx) {
        return combineSelections(before, selection, ctx.getSelectionMode());
    });
}

int AppInterface::clearPointSelection()
{
    return replacePointSelection(
        [](const SmartPtr<PtSelectionBase> &, ModelContext &) { return SmartPtr<PtSelectionBase>(); }, true);
}

int AppInterface::selectFormula(const SmartPtr<PtSelectionFormula> &formula)
{
    if (!formula)
        return 26;
    return replacePointSelection(
        [&](const SmartPtr<PtSelectionBase> &, ModelContext &) { return formula->result(); });
}

BaseViewer *AppInterface::openViewImg(const SmartPtr<Picture> &) { return nullptr; }

int AppInterface::openModelFile(const String &) { return RC_MISSING_ARGUMENT; }
int AppInterface::openScannerAdminView() { return RC_MISSING_ARGUMENT; }
int AppInterface::postFileNew() { return RC_MISSING_ARGUMENT; }
int AppInterface::closeWorkspace() { return RC_MISSING_ARGUMENT; }
int AppInterface::saveWorkspace() { return RC_MISSING_ARGUMENT; }
void AppInterface::openOrImportFile(const String &) {}
int AppInterface::saveRecoverCopy() { return 0; }
int AppInterface::exportScanData(String &, int *, int, int, int) { return RC_MISSING_ARGUMENT; }
int AppInterface::exportScanpointsOfMarkers(String &, int *) { return RC_MISSING_ARGUMENT; }
int AppInterface::exportObjects(String &, int *) { return RC_MISSING_ARGUMENT; }
const String &AppInterface::getWorkspaceExportPath() { return String::NIL; }
void AppInterface::setWorkspaceExportPath(const String &) {}
bool AppInterface::locateScanProject(Object *, String &) { return false; }
int AppInterface::readFrontEnd(const StorageRecord &, RootObject *) { return 0; }
int AppInterface::writeFrontEnd(const StorageRecord &) { return 0; }

BaseViewer *AppInterface::restoreView2d(const SmartPtr<PtSetObject> &scan, ViewParam *)
{
    return openView2d(scan);
}

int AppInterface::removeViews2d(const SmartPtr<PtSetObject> &) { return RC_MISSING_ARGUMENT; }
int AppInterface::removeViewsImg(const SmartPtr<Picture> &) { return RC_MISSING_ARGUMENT; }
int AppInterface::invalidateViews2d(const SmartPtr<PtSetObject> &) { return 0; }
int AppInterface::invalidateViewsImg(const SmartPtr<Picture> &) { return 0; }
int AppInterface::invalidateViewers(const std::vector<BaseViewer *> &) { return 0; }
int AppInterface::updateTitle() { return 0; }
int AppInterface::setStatusText(const String &) { return 0; }

void AppInterface::setSDCardManager(std::unique_ptr<SDCardManager> manager)
{
    m_sdCardManager = std::move(manager);
}

String AppInterface::getFlexPath() const
{
    std::lock_guard lock(m_webMutex);
    return m_flexPath;
}

void AppInterface::setFlexPath(const String &path)
{
    std::lock_guard lock(m_webMutex);
    m_flexPath = path;
}

String AppInterface::getLanguage() const
{
    std::lock_guard lock(m_webMutex);
    return m_language;
}

void AppInterface::setLanguage(const String &language)
{
    std::lock_guard lock(m_webMutex);
    m_language = language;
}

} // namespace Zyv4m8p0i23502t0
