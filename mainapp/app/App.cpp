/*
 * Runs the desktop program from its start to its end: settings, start options, main window,
 * plug-ins, the workspace, its views, and the shutdown. initInstanceSteps does the start in a
 * fixed order and returns false to end the program; failures collect in m_unitTestFailures, which
 * ExitInstance returns. Files picked by the user, chosen from the recent list or handed over by a
 * later start go through OpenDocumentFile into one workspace document. Most views are made by
 * inNewPane, which gets a pane and its layouter from createViewerLayout. Model locks guard the
 * shared attributes and are let go around steps that show windows.
 */
#include "App.h"
#include "AppGlobalAllocPlova.h"

#include <automation/AppModule.h>
#include <document/AppDoc.h>
#include <document/BatchExport.h>
#include <app/CrashGuard.h>
#include <app/DetectorLink.h>
#include <document/WebViewLoad.h>
#include <app/FileHandover.h>
#include <app/HandedOverRequests.h>
#include <document/ModelDataTranslation.h>
#include <app/PluginLoader.h>
#include <app/ProductName.h>
#include <app/ShellRegistration.h>
#include <dialogs/DlgExport.h>
#include <dialogs/ForensicWizard.h>
#include <endpoint/LocalEndpoint.h>
#include <flash/FlashControl.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/scanner/ScannerGuiInterf.h>
#include <flash/web/OrbiloInterf.h>
#include <frame/AppLayouter.h>
#include <frame/AppSplitterWnd.h>
#include <frame/AppTreeView.h>
#include <frame/CommandCrawl.h>
#include <frame/ReachSelfCheck.h>
#include <frame/MainFrm.h>
#include <frame/TaskView.h>
#include <frame/ViewerPane.h>
#include <view2d/App2dView.h>
#include <view3d/App3dView.h>
#include <view3d/PointSetPhotographer.h>

#include <zy3d/OglViewer.h>

#include <app/ExceptionReporter.h>
#include <zybase/CrashReport.h>
#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/app/Plugin.h>
#include <zylib/app/TerminationSignals.h>
#include <zylib/app/UnitTest.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModifiedListener.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/exec/Task.h>
#include <zylib/channel/ChannelServer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/CommandActions.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/command/Command.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DesktopOpen.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/TreeObject.h>
#include <zylib/ui/ViewerKeeper.h>
#include <zylib/ui/ViewerPrintInterf.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QThread>
#include <QDockWidget>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

#include <charconv>
#include <zybase/QueuedCall.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <optional>
#include <type_traits>
#include <utility>

using namespace Zy;

ZY_DEFINE_RESOURCE_MODULE("ZyPlova", ":/zyplova")

namespace {

// Settings values are text: integers decimal, read by their leading digits
// (a text that does not start with a number reads as 0), flags "1"/"0".
int leadingInt(const String &text)
{
    return text.toLeadingInt();
}

// Read in the C locale whatever locale the application runs in: the stored
// text always has a decimal point.
double leadingDouble(const String &text)
{
    // The UTF-8 copy has to stay alive to the end of the function, as p and end point into it.
    const std::string s = text.toUtf8();
    const char *p = s.data();
    const char *const end = p + s.size();
    // std::from_chars skips neither white space nor a plus sign, so both are passed over here. "
    // +2.5mm" is read from the 2 and gives 2.5, the rest being ignored; in "+-5" the plus stays,
    // and the text reads as 0.
    while (p < end && std::strchr(" \t\n\v\f\r", *p))
        ++p;
    if (p + 1 < end && *p == '+' && *(p + 1) != '-')
        ++p;
    // from_chars leaves v alone when it finds no number or one out of range, so such texts give 0
    // without a look at its result.
    double v = 0;
    std::from_chars(p, end, v);
    return v;
}

String decimal(int v)
{
    return String::number(v);
}

String flagText(bool v)
{
    return String(v ? u"1" : u"0");
}

} // namespace

namespace {
// The one application object, set by the constructor and cleared by the destructor. Queued calls
// test it when they run, since the object may be gone by then.
CAppApp *g_theApp = nullptr;
}

// May be called only while the CAppApp object exists, as the pointer is used without a test.
CAppApp &theApp()
{
    return *g_theApp;
}

// The two settings keys start without a path. targetSettingsKeys gives them their real path and
// roots once start-up is under way, and until then the settings methods here do not touch them.
CAppApp::CAppApp()
    : AppServices(productNameFromField()),
      m_userKey(String(), HKEY_LOCAL_MACHINE, 0),
      m_machineKey(String(), HKEY_LOCAL_MACHINE, 0)
{
    setAppType(1);
    g_theApp = this;
    setResourceModule(getResourceModule());
    setSDCardManager(std::make_unique<SDCardManager>());
    // The title's "*" follows the workspace's modified flag, whoever sets it.
    setModifiedListener([](ModelContext *) {
        if (MainThreadIdContainer::isMainThread()) {
            if (g_theApp)
                g_theApp->updateAppTitle();
            return;
        }
        // A change made on another thread reaches the title through the queue. The call captures
        // nothing and looks g_theApp up when it runs, so it does no harm after the application
        // object has gone.
        getDelayedOperations().delayOperation(makeFunctor([] {
            if (g_theApp)
                g_theApp->updateAppTitle();
        }),
                                              false, "App", __LINE__);
    });
}

CAppApp::~CAppApp()
{
    // The endpoint's handler holds a pointer to this object and runs on a thread of its own, so
    // that thread has to end before the members go.
    stopFileEndpoint();
    if (g_theApp == this) {
        setModifiedListener(nullptr);
        g_theApp = nullptr;
    }
}

// Keeps the arguments in two forms: strings of our own, and an array of pointers into them for the
// plug-ins. A second call replaces both.
void CAppApp::setArguments(int argc, char **argv)
{
    m_argStrings.clear();
    m_argv.clear();
    for (int i = 0; i < argc; ++i)
        m_argStrings.emplace_back(argv[i]);
    // The pointers are taken in a second loop, when the vector of strings has its final size;
    // taken while it still grew, they could be left pointing at strings that had moved.
    for (const String &s : m_argStrings)
        m_argv.push_back(s.stringValue());
    // A null pointer ends the array as in main's argv. It is not counted: three arguments make
    // four entries, and callers pass the size of m_argStrings.
    m_argv.push_back(nullptr);
}

void CAppApp::init(int createType, const AttrContainer *templ)
{
    AppInterface::init(createType, templ);
    initTimers();
}

ZY_IMPLEMENT_ABSTRACT_CLASS(AppGlobalAllocPlova, BaseNode, u"AppGlobalAllocPlova")

std::uint64_t CAppApp::getThreadId() const
{
    // The answer is the main thread's identifier whichever thread asks, not that of the caller.
    return MainThreadIdContainer::getMainThreadID();
}

// The read lock belongs to the counted holder that is returned, so a caller keeps the lock by
// keeping the pointer.
SmartPtr<AppGlobalAllocPlova> CAppApp::createGlobalAllocPlova()
{
    SmartPtr<AppGlobalAllocPlova> holder(new AppGlobalAllocPlova);
    holder->setLock(std::make_unique<Zy3dv4m8p0i23502t0::AllocPlova>(nullptr, Zy3dv4m8p0i23502t0::AllocPlova::ReadContext));
    return holder;
}

// The application's own name is a mode, so menus can depend on it. The name "ZyPlova", in upper or
// lower case, adds "Experimental" as a second mode; an empty name adds nothing.
void CAppApp::getAppSpecificUIModes(StringSet &modes) const
{
    const String name(getAppName());
    if (name.isEmpty())
        return;
    modes.insert(name.toQString());
    if (name.equalsIgnoreCase(String(u"ZyPlova")))
        modes.insert(QStringLiteral("Experimental"));
}

// Tells the menu assembly what is selected, through modes for the point-set classes and two text
// variables. Both variables are set on each path, to empty texts without a state, so no text of an
// earlier selection is left over.
void CAppApp::prepareUIAssembly(ResourceAssembler &assembler)
{
    AppObject::prepareUIAssembly(assembler);
    assembler.setUIOption(2, true);
    StateContext *state = assembler.getStateContext();
    if (!state) {
        assembler.setUIVariable(QStringLiteral("SELOBJS"), String());
        assembler.setUIVariable(QStringLiteral("CTXOBJS"), String());
        return;
    }

    // The point-set classes of the selection; any object without points
    // leaves the point-set modes off.
    std::set<const ZyClass *> classes;
    for (const SmartPtr<Object> &obj : state->getSelectedObjects()) {
        auto *scan = classCast<PtSetObject>(obj.get());
        PointSet *points = scan ? scan->getPointSet() : nullptr;
        if (!points) {
            classes.clear();
            break;
        }
        classes.insert(points->getClassType());
    }
    if (!classes.empty()) {
        // Finds the nearest class shared by the selected point sets: it starts at the first one's
        // class and climbs to the parent until each of the others derives from it. With B and C
        // both derived from A, it starts at B, finds that C does not fit, and ends at A.
        const ZyClass *common = *classes.begin();
        for (const ZyClass *cls : classes)
            while (common && !cls->isDerivedFrom(common))
                common = common->getParent();
        // Turns on a mode for the shared class and for each parent below PointSet. PointSet itself
        // gets none, as that would say no more than that there are points.
        for (const ZyClass *c = common; c && c != PointSet::Class(); c = c->getParent())
            assembler.setUIMode(c->getName().toQString(), true);
    }

    const auto &selected = state->getSelectedObjects();
    String selection;
    // One object gives its own name; several give resource text 6609 with "%d" replaced by their
    // number. With nothing selected the text stays empty.
    if (selected.size() == 1 && selected.front())
        selection = selected.front()->getDisplayName();
    else if (selected.size() > 1)
        selection = String(getResourceModule()->loadString(6609).value_or(QString())
                               .replace(QStringLiteral("%d"), QString::number(selected.size())));
    assembler.setUIVariable(QStringLiteral("SELOBJS"), selection);
    Object *target = state->getDropTarget();
    assembler.setUIVariable(QStringLiteral("CTXOBJS"), target ? target->getDisplayName() : String());
}

QString CAppApp::locateHelpFile(const QString &folder)
{
    // An empty folder has to be caught here: QDir takes an empty path as the current directory,
    // and the search would go wherever the program was started.
    if (folder.isEmpty())
        return {};
    const QFileInfo page(QDir(folder).filePath(QStringLiteral("docs/help/index.html")));
    return page.isFile() ? page.absoluteFilePath() : QString();
}

// True means that a manual is known and its opening was asked for, not that it is on the screen. A
// failure comes later through the callback, which carries its own copy of the path.
bool CAppApp::openHelp() const
{
    if (m_helpFilePath.isEmpty())
        return false;
    // When nothing here shows web pages, the user learns where the manual is.
    openOnDesktop(m_helpFilePath, [this, path = m_helpFilePath] {
        const String message = String::format(
            String(u"The manual %s could not be shown: no program to show web pages is set up (xdg-open)."),
            String(path));
        Log::write(Log::Warning, "App", __LINE__, message.toQString());
        SyncMessageBox(message, String(getAppName()), MB_ICONINFORMATION | MB_OK, getMainWnd());
    });
    return true;
}

bool CAppApp::InitInstance()
{
    return initInstanceSteps();
}

// Each false returned from here ends the program. Steps whose failure a caller must see in the
// exit code set m_unitTestFailures first; the registrations return false on success too, as their
// work is then done.
bool CAppApp::initInstanceSteps()
{
    // The all-contexts lock for start-up, let go around the steps that show
    // windows, run file actions, unit tests or talk to other programs.
    AllocMainAll lock(true);

    if (!AppObject::InitInstance())
        return false;
    if (!getResourceModule()->internalInit())
        return false;
    installMiniDumper();
    Profiler::initialize();

    // The keys must have their path before readSettings, which otherwise stops after the base
    // class's part and leaves the defaults in place.
    targetSettingsKeys();
    readSettings();
    ModelDataTranslation::applyFromSettings();
    m_helpFilePath = locateHelpFile(QCoreApplication::applicationDirPath());

    m_startOptions = AppStartOptions();
    // Set before the parsing, so that it is in place when an option asks for the log.
    m_startOptions.onLogRequested = [] { Log::setLevel(Log::Trace); };
    if (!m_startOptions.parse(int(m_argStrings.size()), m_argStrings))
        return false;

    if (Models::isLogOn(5))
        Models::appendLogMsgExt(String(u"CAppApp::InitInstance"), 5, "App", 2502);

    if (filterErrorCode(preInit()) != 0)
        return false;

    const QString programPath = QCoreApplication::applicationFilePath();
    // A positive value registers the automation server and a negative one removes it. Both end the
    // start before any window is made, and "|=" keeps a failure noted earlier.
    if (m_startOptions.serverRegistration >= 1) {
        m_unitTestFailures |= CAppModule::the().registerInRegistry(programPath) ? 0 : 1;
        return false;
    }
    if (m_startOptions.serverRegistration < 0) {
        m_unitTestFailures |= CAppModule::the().unregisterFromRegistry() ? 0 : 1;
        return false;
    }
    if (m_startOptions.docTypeRegistration == 1) {
        QString error;
        const bool ok = ShellRegistration().registerTypes(
            programPath,
            {DocTypeStrings::fromTemplateString(QString::fromUtf16(kWorkspaceTemplateString)),
             DocTypeStrings::fromTemplateString(QString::fromUtf16(kScanTemplateString))},
            &error);
        if (!ok)
            Log::write(Log::Error, "App", __LINE__, error);
        m_unitTestFailures |= ok ? 0 : 1;
        return false;
    }

    Profiler::mark("settings read");
    // Beside the rest of the start: the first 3-D view finds the driver loaded.
    Zy3dv4m8p0i23502t0::OglViewer::prepareOpenGL();
    // Has to come before OnFileNew and the file actions, which open through the first template and
    // do nothing without one.
    createDocTemplates();

    auto *frame = new CMainFrame;
    // A frame that fails to load is deleted here, since it becomes the main window only afterwards
    // and nobody else would let it go.
    if (!frame->LoadFrame()) {
        delete frame;
        return false;
    }
    setMainWnd(frame);
    // From here on every failure report reaches the user.
    ExceptionReporter::install();
    Profiler::mark("main window made");

    setTaskModel(m_startOptions.taskModel);
    setIgnoreModelVersion(m_startOptions.ignoreModelVersion);
    setStandAloneWebPublishing(m_startOptions.standAloneWebPublishing);

    const bool hidden = m_startOptions.isHiddenStart();
    const int comMode = m_startOptions.comRegistrationMode();

    lock.releaseLocks();
    if (hidden)
        frame->hide();
    else
        frame->show();
    lock.acquireLocks();

    // Unattended starts: nobody answers a box. Reports and boxes are logged
    // and boxes take their default answer; the dialog block goes first.
    // A batch export is unattended too: a script waits for its end.
    const bool unattended = m_startOptions.isUnattendedStart() || m_startOptions.batchExport;
    std::unique_ptr<Exception::Block> exceptionBlock;
    std::unique_ptr<DlgBaseBlock> dialogBlock;
    if (unattended) {
        exceptionBlock = std::make_unique<Exception::Block>();
        dialogBlock = std::make_unique<DlgBaseBlock>();
    }
    // A member rather than a local like dialogBlock: a hidden run must show no box for its whole
    // life, so this block lasts until ExitInstance drops it.
    if (hidden)
        m_hiddenRunBlock = std::make_unique<DlgBaseBlock>();

    if (!loadPlugins(int(m_argStrings.size()), m_argv.data()))
        return false;
    // From here on OnDDECommand runs a command at once; before, it only kept it for
    // runStartupFileActions.
    m_pluginsLoaded = true;
    Profiler::mark("plug-ins loaded");
    // The plug-ins' menus, toolbars and keys join the frame's.
    frame->OnUpdateFrameMenu();

    lock.releaseLocks();
    // An empty workspace is made first, so there is one also when no file was named or the named
    // one is not opened.
    OnFileNew();
    if (!runStartupFileActions())
        return false;
    lock.acquireLocks();
    Profiler::mark("workspace and file actions");
    dialogBlock.reset();
    exceptionBlock.reset();

    if (comMode != 0) {
        CAppModule::the().setStartWait(int(m_userKey.queryDword(String(u"AutomationStartWait")).value_or(60000)));
        if (!CAppModule::the().registerAutomationServer(comMode))
            return false;
        // A workspace opened on the command line gets its entry too.
        if (CAppDoc *doc = findWorkspaceDocument())
            CAppModule::the().registerDocumentMoniker(*doc);
    }

    if (!m_startOptions.unitTestTexts[0].isNil()) {
        lock.releaseLocks();
        {
            // The checks' work shows no progress windows.
            ProgressBlockGuard noProgressWindows(ProgressBar::ProgressBarControl::theBar());
            m_unitTestFailures |= runUnitTests();
            // The checks may have changed the workspace. With the flag cleared, the close queued
            // below does not stop at the question whether to save.
            if (SmartPtr<ModelContext> ctx = Models::instance()->context())
                ctx->setModified(false);
            // Queued, so the window closes once the event loop runs and start-up can still go
            // through to its end.
            QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
        }
        lock.acquireLocks();
    }

    // Start view: the project selector and web publishing are Flash movies.
    // Without a Flash player the setting is switched off, an empty workspace
    // is made and the user is told (error 188) as soon as start-up is
    // through: the reporter's box comes from the event loop, not at the
    // user's first command. Nobody answers a box in an unattended start.
    bool useStartView = false;
    const bool haveFlash = flashPlayerAvailable();
    {
        // The setting is read and switched off under one hold of the lock, so no other thread sees
        // or changes it between the two.
        AllocMain modelLock(true, Models::instance()->context());
        useStartView = intAttr(AttrUseProjectSelector) != 0;
        if (useStartView && !haveFlash)
            setAttrValue(AttrUseProjectSelector, 0);
    }
    if (useStartView && !haveFlash) {
        lock.releaseLocks();
        OnFileNew();
        lock.acquireLocks();
        // The first block ended with the file actions, so the report below needs one of its own in
        // an unattended start.
        if (unattended)
            exceptionBlock = std::make_unique<Exception::Block>();
        refuseProjectSelector();
        exceptionBlock.reset();
    } else if (useStartView) {
        const String view(m_startOptions.webPublishing ? u"Plova:ViewWeb" : u"Plova:ViewSiteSelection");
        // The start view is made by running a command looked up by name. When no module provides
        // it, the start goes on without the view.
        if (Command *command = UIDispatcher::the().getCommand(view)) {
            lock.releaseLocks();
            SmartPtr<StateContext> state = CMainFrame::currentStateContext();
            command->execute(state.get());
            lock.acquireLocks();
        }
    }

    // Later starts hand their files over once the plug-ins are in; an
    // -Automation start is the user's program too (not an embedded one nor
    // the self-checks).
    if (!m_startOptions.isHiddenStart())
        startFileEndpoint();

    // The SD-card detector; the registration waits for it, so no model
    // lock is held meanwhile.
    if (!m_startOptions.isHiddenStart()) {
        lock.releaseLocks();
        startDetectorLink(QCoreApplication::applicationDirPath());
        lock.acquireLocks();
    }

    Profiler::mark("start-up complete");
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("Start-up complete"));
    return true;
}

// Closes the documents but keeps the templates, so a workspace can still be opened afterwards.
// closeDocuments drops the templates as well, after which OpenDocumentFile and OnFileNew do
// nothing.
void CAppApp::closeAllDocuments()
{
    for (const auto &templ : m_templates)
        templ->CloseAllDocuments();
}

void CAppApp::closeDocuments()
{
    closeAllDocuments();
    m_templates.clear();
}

// Undoes the start: documents go first, while settings, bridges and endpoints still exist, then
// OnExit stops those. The block of a hidden run goes last, so that no step before it can show a
// box.
int CAppApp::ExitInstance()
{
    closeDocuments();
    OnExit();
    CAppModule::the().revokeAutomationServer();
    getResourceModule()->internalTerm();
    m_unitTestFailures |= AppObject::ExitInstance();
    ExceptionReporter::remove();
    m_hiddenRunBlock.reset();
    return m_unitTestFailures;
}

bool CAppApp::OnExit()
{
    ForensicWizard::destroy();
    // Must run while m_registryAgent is still set, as the attribute part of the settings is
    // written through it.
    writeSettings();
    m_registryAgent = nullptr;
    stopControlChannel();
    // The workers end first (a worker blocked in a call into a movie is
    // released), then the bridges they used are destroyed.
    stopBridgeWorkers();
    destroyAllBridges();
    // The scanner folder's working copy is a temporary folder: it goes now,
    // as the interface itself lives until the process ends.
    Plova_ScannerGuiInterf::instance()->detachScannerFolder();
    stopFileEndpoint();
    stopDetectorLink();
    if (Models::isLogOn(5))
        Models::appendLogMsgExt(String(u"CAppApp::OnExit"), 5, "App", 3201);
    return true;
}

// The user's and the machine's settings share one path, built from the application name, under two
// different roots. The list of recent files has a key beside the settings, not below them.
void CAppApp::targetSettingsKeys()
{
    const String settingsPath = String(u"Software\\Dorv\\") + String(getAppName()) + String(u"\\Settings");
    m_userKey.setPrefix(settingsPath, HKEY_CURRENT_USER, false);
    m_machineKey.setPrefix(settingsPath, HKEY_LOCAL_MACHINE, false);
    m_registryAgent = new RegKeysAgent(settingsPath, false);
    m_recentFiles.setKey(
        RegKeys(String(u"Software\\Dorv\\") + String(getAppName()) + String(u"\\Recent File List"), HKEY_CURRENT_USER));
    // Set last, as it tells readSettings and writeSettings that the keys and the agent can be
    // used.
    m_settingsTargeted = true;
}

// Fills the settings records from three sources in turn: the base class, the attribute list in the
// registry, and single named values. writeSettings goes the same ways back, so a name or attribute
// number changed in one of them must be changed in the other.
int CAppApp::readSettings()
{
    AllocMainAll lock(true);
    const int result = AppInterface::readSettings();
    if (!m_settingsTargeted)
        return result;
    m_recentFiles.ReadList();
    // The attributes have to be loaded before the records are filled, because many fields below
    // are copied from them with intAttr, doubleAttr and textAttr.
    if (m_registryAgent)
        AttrReadRegistry(m_registryAgent->readList(), false, 0, 0xFFFFFFFF).run(*this);

    ExportSettings &ex = getExportSettings();
    const RegKeys &u = m_userKey;
    // Tells whether a value is stored; an empty text counts as absent. The text is written to
    // `out` in either case, so the shared `v` holds only the value asked for last.
    auto present = [&](const char16_t *name, String &out) {
        out = u.queryKey(String(name));
        return !out.isEmpty();
    };
    // An absent value reads as false here, whatever the record held before. Fields whose default
    // has to survive an absent value use `keep` further down.
    auto flag = [&](const char16_t *name) {
        String v;
        return present(name, v) && leadingInt(v) != 0;
    };
    String v;
    // For these numbers 0 means "not stored": an absent text, an unreadable one and "0" itself all
    // leave the default in place.
    if (int n = leadingInt(u.queryKey(String(u"SubsampleX"))); n != 0) ex.subsampleRows = n;
    if (int n = leadingInt(u.queryKey(String(u"SubsampleY"))); n != 0) ex.subsampleColumns = n;
    if (int n = leadingInt(u.queryKey(String(u"ExportFormat"))); n != 0) ex.format = n;
    ex.useSelection = flag(u"TakeSelection");

    // These fields live in numbered attributes instead of named values. Each number has to be the
    // one writeSettings uses for the same field.
    ex.sliceDirection = intAttr(73);
    ex.customPlanePath = textAttr(76);
    ex.sliceWithTomograph = intAttr(79) != 0;
    ex.tomographExportHeight = intAttr(83) != 0;
    ex.tomographRasterSize = doubleAttr(80);
    ex.tomographMinHits = intAttr(81);
    ex.tomographMaxHits = intAttr(82);
    ex.sliceBottom = doubleAttr(75);
    ex.sliceTop = doubleAttr(74);
    ex.maxDistance = doubleAttr(78);
    ex.minDistance = doubleAttr(77);

    ex.adaptive = flag(u"ExportAdaptive");
    if (present(u"ExportAdaptionFactor", v))
        if (double f = leadingDouble(v); f != 0)
            ex.adaptionFactor = f;
    ex.exportLengthUnit = intAttr(117);
    ex.igesSpheres = flag(u"ExportSpheres");
    if (present(u"ExportColors", v))
        ex.igesColorMode = leadingInt(v);
    // Colour mode 3 without a stored levelling mode is taken apart into colour mode 2 and level
    // mode 1. Once a levelling mode is stored, both values are used as they are.
    if (present(u"ExportLevelingMode", v)) {
        ex.igesLevelMode = leadingInt(v);
    } else if (ex.igesColorMode == 3) {
        ex.igesColorMode = 2;
        ex.igesLevelMode = 1;
    }
    if (int n = leadingInt(u.queryKey(String(u"ExportVRMLMode"))); n != 0) ex.vrmlMode = n;
    if (present(u"ExportFileName", v))
        ex.fileName = v;
    setExportSettings(ex);

    ExportObjectsSettings &obj = getExportObjectsSettings();
    if (int n = leadingInt(u.queryKey(String(u"ExportObjectsFormat"))); n != 0) obj.format = n;
    if (present(u"ExportObjectsFilename", v)) obj.fileName = v;
    ExportObjectsSettings &marker = getExportScanpointsOfMarkerSettings();
    if (present(u"ExportScanpointsOfMarkerFilename", v)) marker.fileName = v;
    // Format 0 is a valid choice here, unlike in the formats above, so only negative numbers are
    // ignored. A text that is no number also reads as 0 and selects it.
    if (present(u"ExportScanpointsOfMarkerFormat", v))
        if (int n = leadingInt(v); n >= 0)
            marker.format = n;
    // A stored value replaces the record's; an absent one keeps the default.
    auto keep = [&](const char16_t *name, auto &field) {
        if (String t; present(name, t))
            field = std::remove_reference_t<decltype(field)>(leadingInt(t));
    };
    ImportSettings &import = getImportSettings();
    import.homogenize = flag(u"HomogenizeImport");
    keep(u"ImportExplicitLimits", import.explicitLimits);
    keep(u"ImportRows", import.rows);
    keep(u"ImportColumns", import.columns);
    keep(u"ImportMaxReflection", import.maxReflection);

    // The folder defaults come from the machine's key, not the user's, and the code of
    // writeSettings below has no line that writes them back.
    DefaultFolderSettings &folders = getDefaultFolderSettings();
    const RegKeys &m = m_machineKey;
    if (String t = m.queryKey(String(u"CreateDefaultLink")); !t.isEmpty()) folders.createDefaultLink = leadingInt(t) != 0;
    if (String t = m.queryKey(String(u"DefaultModelFolder")); !t.isEmpty()) folders.defaultModelFolder = t;
    if (String t = m.queryKey(String(u"DefaultScanFolder")); !t.isEmpty()) folders.defaultScanFolder = t;
    if (String t = m.queryKey(String(u"AdminModeAllowed")); !t.isEmpty()) folders.adminModeAllowed = leadingInt(t) != 0;

    // These two switches are on only for values above 0, so a negative number counts as off. The
    // switches read with "!= 0" would take it as on.
    m_navigationSettings.snapToZAxis = intAttr(AttrNavSnapToZAxis) > 0;
    m_navigationSettings.invertMouseWheel = intAttr(AttrNavInvertMouseWheel) > 0;
    m_navigationSettings.defaultSpeed = doubleAttr(AttrNavDefaultSpeed);
    m_navigationSettings.acceleratedSpeed = doubleAttr(AttrNavAcceleratedSpeed);
    ViewPropSettings &view = getViewPropSettings();
    view.minDistance = doubleAttr(AttrViewMinDistance);
    view.maxDistance = doubleAttr(AttrViewMaxDistance);
    view.planeDistanceRange = doubleAttr(AttrViewPlaneDistanceRange);
    view.showOverlappingAreas = intAttr(AttrShowOverlappingAreas) != 0;
    keep(u"MarkDistanceAtStart", view.markDistanceAtStart);
    keep(u"MarkInvalidPoints", view.markInvalidPoints);
    keep(u"ColorCodedDistances", view.colorCodedDistances);
    keep(u"ColorCodedConsiderReflection", view.considerReflection);
    // A copy, unlike the records above: it is filled first and then handed over as a whole by
    // setDefaultFilterSettings.
    DefaultFilterSettings filter = getDefaultFilterSettings();
    keep(u"DefaultFilterOn", filter.applyOnFirstLoad);
    keep(u"DefaultFilterReflectance", filter.reflectanceThreshold);
    keep(u"DefaultFilterGridSize", filter.gridSize);
    if (present(u"DefaultFilterDistance", v))
        filter.distanceThreshold = leadingDouble(v);
    if (present(u"DefaultFilterAllocation", v))
        filter.allocationThreshold = leadingDouble(v);
    setDefaultFilterSettings(filter);
    getThirdSettings().value116 = intAttr(116);
    getThirdSettings().value88 = intAttr(88);
    // Plain copies of attributes 147 to 151. writeSettings stores them back into the attributes,
    // so a change made to an attribute alone is overwritten there.
    mirror147 = intAttr(147) != 0;
    mirror148 = intAttr(148);
    mirror149 = doubleAttr(149);
    mirror150 = doubleAttr(150);
    mirror151 = intAttr(151);
    return result;
}

// Puts the records back where readSettings finds them: some fields as named texts under the user's
// key, others into attributes. Setting an attribute does not store it yet; that happens in the
// last step.
int CAppApp::writeSettings()
{
    AllocMainAll lock(true);
    const int result = AppInterface::writeSettings();
    // A start-up that failed before the keys were pointed at the settings path
    // writes nothing.
    if (!m_settingsTargeted)
        return result;
    const ExportSettings &ex = getExportSettings();
    const RegKeys &u = m_userKey;
    u.setKey(String(u"SubsampleX"), decimal(ex.subsampleRows));
    u.setKey(String(u"SubsampleY"), decimal(ex.subsampleColumns));
    u.setKey(String(u"ExportFormat"), decimal(ex.format));
    u.setKey(String(u"TakeSelection"), flagText(ex.useSelection));
    setAttrValue(117, ex.exportLengthUnit);
    u.setKey(String(u"ExportSpheres"), flagText(ex.igesSpheres));
    u.setKey(String(u"ExportColors"), decimal(ex.igesColorMode));
    u.setKey(String(u"ExportLevelingMode"), decimal(ex.igesLevelMode));
    u.setKey(String(u"ExportVRMLMode"), decimal(ex.vrmlMode));
    setAttrValue(73, ex.sliceDirection);
    setAttrValue(76, ex.customPlanePath);
    setAttrValue(79, ex.sliceWithTomograph ? 1 : 0);
    setAttrValue(83, ex.tomographExportHeight ? 1 : 0);
    setAttrValue(80, ex.tomographRasterSize);
    setAttrValue(81, ex.tomographMinHits);
    setAttrValue(82, ex.tomographMaxHits);
    setAttrValue(74, ex.sliceTop);
    setAttrValue(75, ex.sliceBottom);
    setAttrValue(78, ex.maxDistance);
    setAttrValue(77, ex.minDistance);
    u.setKey(String(u"ExportFileName"), ex.fileName);
    u.setKey(String(u"ExportObjectsFormat"), decimal(getExportObjectsSettings().format));
    u.setKey(String(u"ExportObjectsFilename"), getExportObjectsSettings().fileName);
    u.setKey(String(u"ExportScanpointsOfMarkerFilename"), getExportScanpointsOfMarkerSettings().fileName);
    u.setKey(String(u"ExportScanpointsOfMarkerFormat"), decimal(getExportScanpointsOfMarkerSettings().format));
    const ImportSettings &import = getImportSettings();
    u.setKey(String(u"HomogenizeImport"), flagText(import.homogenize));
    u.setKey(String(u"ImportExplicitLimits"), flagText(import.explicitLimits));
    u.setKey(String(u"ImportRows"), decimal(import.rows));
    u.setKey(String(u"ImportColumns"), decimal(import.columns));
    u.setKey(String(u"ImportMaxReflection"), decimal(import.maxReflection));
    setAttrValue(AttrNavDefaultSpeed, m_navigationSettings.defaultSpeed);
    setAttrValue(AttrNavAcceleratedSpeed, m_navigationSettings.acceleratedSpeed);
    setAttrValue(AttrNavSnapToZAxis, m_navigationSettings.snapToZAxis ? 1 : 0);
    setAttrValue(AttrNavInvertMouseWheel, m_navigationSettings.invertMouseWheel ? 1 : 0);
    const ViewPropSettings &view = getViewPropSettings();
    setAttrValue(AttrViewMaxDistance, view.maxDistance);
    setAttrValue(AttrViewMinDistance, view.minDistance);
    setAttrValue(AttrViewPlaneDistanceRange, view.planeDistanceRange);
    setAttrValue(AttrShowOverlappingAreas, view.showOverlappingAreas ? 1 : 0);
    u.setKey(String(u"MarkDistanceAtStart"), flagText(view.markDistanceAtStart));
    u.setKey(String(u"MarkInvalidPoints"), flagText(view.markInvalidPoints));
    u.setKey(String(u"ColorCodedDistances"), flagText(view.colorCodedDistances));
    u.setKey(String(u"ColorCodedConsiderReflection"), flagText(view.considerReflection));
    const DefaultFilterSettings &filter = getDefaultFilterSettings();
    u.setKey(String(u"DefaultFilterOn"), flagText(filter.applyOnFirstLoad));
    u.setKey(String(u"DefaultFilterReflectance"), decimal(filter.reflectanceThreshold));
    u.setKey(String(u"DefaultFilterDistance"), String::number(filter.distanceThreshold));
    u.setKey(String(u"DefaultFilterAllocation"), String::number(filter.allocationThreshold));
    u.setKey(String(u"DefaultFilterGridSize"), decimal(filter.gridSize));
    setAttrValue(88, getThirdSettings().value88);
    setAttrValue(147, mirror147 ? 1 : 0);
    setAttrValue(148, mirror148);
    setAttrValue(149, mirror149);
    setAttrValue(150, mirror150);
    setAttrValue(151, mirror151);
    // Has to come last: it writes the attribute list to the registry, and an attribute set after
    // it would miss this write.
    if (m_registryAgent)
        AttrWriteRegistry(m_registryAgent->writeList(), 0, 0xFFFFFFFF).run(*this);
    return result;
}

void CAppApp::refreshProjectStats()
{
    ProjectStats stats;
    // Each refresh counts from zero in a new record and only carries the number of refreshes on.
    // m_projectStats is replaced at the end, once the counts are complete.
    stats.refreshes = m_projectStats.refreshes + 1;
    TextList locations;
    {
        // The lock is held only while the list is copied, so slow or unreachable folders do not
        // hold up other users of the model.
        AllocMain lock(true);
        locations = textListAttr(AttrProjectLocations);
    }
    for (const String &location : locations) {
        const QDir dir(location.toQString());
        if (!dir.exists())
            continue;
        ++stats.locations;
        // Counts the workspace files directly in the folder, not those in its subfolders. A
        // location that does not exist is left out of both counts but still shows in the log, as
        // in "1 of 2 found".
        stats.workspaces += int(dir.entryList({QStringLiteral("*.kvw")}, QDir::Files).size());
    }
    m_projectStats = stats;
    Log::write(Log::Info, "CAppApp", __LINE__,
               QStringLiteral("Project locations: %1 of %2 found, %3 workspaces")
                   .arg(stats.locations).arg(locations.size()).arg(stats.workspaces));
}

bool CAppApp::loadPlugins(int argc, const char16_t *const *argv)
{
    AllocMainAll lock(true);
    PluginLoader loader;
    // One bar per folder, counting the files tried.
    std::unique_ptr<ProgressBar> bar;
    loader.onFolderStart = [&](const QString &, int total) {
        // Dropped before the next one is made. Assigning directly would build the new bar while
        // the old one still existed, and two would overlap for a moment.
        bar.reset();
        bar = std::make_unique<ProgressBar>(String(u"Loading Plugins..."), getMainWnd(), 0, total, false);
    };
    loader.onStep = [&] {
        if (bar)
            bar->progress();
    };
    for (const QString &folder : PluginLoader::folders(QCoreApplication::applicationDirPath()))
        loader.loadFolder(folder, argc, argv);
    bar.reset();
    // The Flash movies' calls are served from here on; a failure to make
    // the threads leaves the movies unanswered but the program running.
    startBridgeWorkers(5);
    Plova_OrbiloInterf::installDownloadHandler();

    const DefaultFolderSettings folders = getDefaultFolderSettings();
    // The link is made only when it is switched on and both folders are known, as each of them is
    // one of its ends.
    if (folders.createDefaultLink && !folders.defaultModelFolder.isEmpty() && !folders.defaultScanFolder.isEmpty())
        createShortcutToScansFolder(folders.defaultModelFolder + String(u"/tst.kvw"), folders.defaultScanFolder);

    createDefaultInstances();
    // The result is judged only at the end: the plug-ins' own last step and the control channel
    // still get their turn when postInit reports a failure.
    const int result = postInit(argc, argv);
    loader.postInitAll();
    if (m_startOptions.controlChannel)
        startControlChannel();
    return filterErrorCode(result) == 0;
}

void CAppApp::startControlChannel()
{
    // The port and the interface are settings; by default only this machine
    // may connect.
    const RegKeys channelKey = m_userKey.subKey(String(u"ControlChannel"));
    int port = 8766;
    // Ports from 1 to 65535 are taken; 0, 70000 or an absent value leave 8766.
    if (auto p = channelKey.queryDword(String(u"Port")); p && *p > 0 && *p < 65536)
        port = int(*p);
    QHostAddress address = QHostAddress::LocalHost;
    if (String bind = channelKey.queryKey(String(u"BindAddress")); !bind.isEmpty()) {
        QHostAddress wanted(bind.toQString());
        // Only a numeric IPv4 address is taken. A host name, an IPv6 address or a mistyped text
        // leaves the loopback address, so a wrong setting does not open the port to other
        // machines.
        if (!wanted.isNull() && wanted.protocol() == QAbstractSocket::IPv4Protocol)
            address = wanted;
    }
    auto server = std::make_unique<ChannelServer>();
    server->init(0, 0);
    // The factory, the restriction to the own user and the timeout are set before listenToPort, so
    // that they already hold for the first client.
    server->setChannelFactory(std::make_shared<ZyControlChannelFactory>());
    // Only this user's own processes drive the program, and idle clients
    // give their slot back.
    server->setOwnUserOnly(true);
    if (auto idle = channelKey.queryDword(String(u"IdleTimeoutMs")); idle && *idle > 0)
        server->setIdleTimeout(std::chrono::milliseconds(*idle));
    if (!server->listenToPort(port, address.toString().toStdString())) {
        // Start-up goes on without the listener.
        Log::write(Log::Warning, "App", __LINE__,
                   QStringLiteral("Control channel: cannot listen on %1:%2 (error %3)")
                       .arg(address.toString()).arg(port).arg(server->error()));
        return;
    }
    Log::write(Log::Info, "App", __LINE__,
               QStringLiteral("Control channel listening on %1:%2").arg(address.toString()).arg(server->port()));
    // Kept only when it listens. After a failure the server ends with this function, and
    // stopControlChannel has nothing to do.
    m_controlChannel = std::move(server);
}

// Lets a program that already runs open or print the file of this start. True means that the
// request was accepted there; with false this start has to do the work itself, also when the other
// program refused it.
bool CAppApp::handOverToRunningInstance(int argc, char **argv)
{
    std::vector<String> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    // Parsed into a local record, so this trial leaves m_startOptions for the start proper.
    AppStartOptions options;
    if (!options.parse(argc, args) || options.fileToOpen.isNil())
        return false;
    // Only a plain open or print is handed over: any other task (links,
    // batch export, registrations, automation, tests) is this start's own.
    const bool print = !options.pendingDdeCommand.isNil();
    if (options.isUnattendedStart() || !options.scansFolderToLink.isNil() || options.batchExport
        || options.controlChannel || options.docTypeRegistration != 0 || options.serverRegistration != 0
        || !options.extraTexts.empty())
        return false;
    // The running program has its own working directory, so a relative name would mean another
    // file there: "plan.kvw" given in /home/a is sent as "/home/a/plan.kvw".
    const QString path = QFileInfo(options.fileToOpen.toQString()).absoluteFilePath();
    const QByteArray request =
        FileHandover::formatRequest(print ? FileHandover::Action::Print : FileHandover::Action::Open, path);
    if (request.isEmpty())
        return false;
    const ZyPlatform::EndpointAnswer answer =
        ZyPlatform::sendToEndpoint(QString::fromLatin1(FileHandover::endpointName), FileHandover::messageKind, request);
    if (!answer.delivered)
        return false; // nobody listens: this start is the running program
    if (answer.reply.status != ZyPlatform::EndpointStatus::Accepted) {
        Log::write(Log::Warning, "App", __LINE__,
                   QStringLiteral("The running program refused %1: %2")
                       .arg(path, ZyPlatform::endpointStatusText(answer.reply.status)));
        return false;
    }
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("Handed %1 over to the running program").arg(path));
    return true;
}

// Carries out one request on the main thread, both for later starts and for OnDDECommand. `error`
// may be null; it is filled when the bytes cannot be parsed or nothing was printed.
bool CAppApp::runHandedOverRequest(const QByteArray &bytes, QString *error)
{
    const std::optional<FileHandover::Request> request = FileHandover::parseRequest(bytes, error);
    if (!request)
        return false;
    // The window comes to the front before the work begins, so that a question asked while opening
    // is seen by the user who started the file elsewhere.
    if (QWidget *w = getMainWnd()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
    const bool print = request->action == FileHandover::Action::Print;
    Log::write(Log::Info, "App", __LINE__,
               QStringLiteral("%1 %2 handed over by a later start").arg(print ? "Printing" : "Opening", request->path));
    // Only a print can turn this to false. An open counts as done once it was tried, as
    // openOrImportFile tells the user of failures itself and its outcome is not looked at here.
    bool done = true;
    if (print) {
        done = printDocumentFile(String(request->path));
        if (!done && error)
            *error = QStringLiteral("nothing was printed");
    } else {
        openOrImportFile(String(request->path));
    }
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("Handed-over %1 done").arg(request->path));
    return done;
}

bool CAppApp::OnDDECommand(const String &command)
{
    // Before the plug-ins are in, the command is only kept, and true means taken, not done. There
    // is room for one: a second command replaces the first.
    if (!m_pluginsLoaded) {
        m_startOptions.pendingDdeCommand = command;
        return true;
    }
    QString error;
    if (runHandedOverRequest(command.toQString().toUtf8(), &error))
        return true;
    Log::write(Log::Warning, "App", __LINE__,
               QStringLiteral("Command %1 refused: %2").arg(command.toQString().left(300), error));
    return false;
}

// Puts the path in place of the first "%s"; further ones stay, and a "%s" within the path is not
// filled again. "x %s" with "/a/b.kvw" gives "x /a/b.kvw", and a command without the mark comes
// back unchanged.
String CAppApp::fillPendingCommand(const String &command, const String &path)
{
    QString text = command.toQString();
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, path.toQString());
    return String(text);
}

// Opens the file, prints its views and, when a page came out, closes the program. The path has to
// be in the form the document keeps, since the two are compared as plain text.
bool CAppApp::printDocumentFile(const String &path, QPrinter *printer)
{
    int rc = 0;
    OpenDocumentFile(path, &rc);
    CAppDoc *doc = findWorkspaceDocument();
    // A cancelled open can leave another workspace in place with rc at 0. Without the comparison
    // of the paths, that other workspace would be printed.
    if (rc != 0 || !doc || doc->GetPathName().toQString() != path.toQString())
        return false; // the failed open was shown
    const int printable = printOpenViews(printer);
    if (!m_pagePrinted) {
        const String message =
            printable == 0
                ? String::format(String(u"Nothing was printed: no view of %s can print."), path)
                : String::format(String(u"Nothing was printed from %s: the printer took no page."), path);
        Log::write(Log::Warning, "App", __LINE__, message.toQString());
        SyncMessageBox(message, String(getAppName()), MB_ICONWARNING | MB_OK, getMainWnd());
        return false;
    }
    // Printed: the program's work is done.
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("Printed %1; closing").arg(path.toQString()));
    // Nobody should be asked about saving after a print, so the flag is cleared before the queued
    // close arrives.
    doc->SetModifiedFlag(false);
    if (QWidget *frame = getMainWnd())
        QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
    return true;
}

int CAppApp::printOpenViews(QPrinter *printer)
{
    // Cleared for each run, as the caller reads it afterwards. Together with the returned count it
    // separates two failures: no view that can print, and views that could but got no page out.
    m_pagePrinted = false;
    int printable = 0;
    // A copy: printing may run an event loop in which viewers come and go.
    for (BaseViewer *viewer : BaseViewer::getViewerList())
        if (auto *target = dynamic_cast<ViewerPrintInterf *>(viewer); target && viewer->getWindow()) {
            ++printable;
            CPrintAdapterView::print(target, getMainWnd(), printer, true);
        }
    return printable;
}

void CAppApp::startFileEndpoint()
{
    // Runs on the endpoint's thread, so it only parses, logs and queues, and leaves windows and
    // documents alone. The payload is parsed here for the sender's answer and again on the main
    // thread when the request is carried out.
    auto handler = [this](std::uint32_t kind, const QByteArray &payload) {
        ZyPlatform::EndpointReply reply;
        QString error;
        const auto request = kind == FileHandover::messageKind ? FileHandover::parseRequest(payload, &error)
                                                               : std::nullopt;
        if (!request) {
            reply.status = ZyPlatform::EndpointStatus::Rejected;
            reply.result = FileHandover::resultMalformed;
            if (kind != FileHandover::messageKind)
                error = QStringLiteral("unknown kind %1").arg(kind);
            Log::write(Log::Warning, "App", __LINE__, QStringLiteral("Hand-over refused: %1").arg(error));
            return reply;
        }
        // The sender gets its answer now; the open (which may ask questions)
        // waits until the program can take it.
        Zy::invokeQueued(qApp, [this, payload] { queueHandedOverRequest(payload); });
        return reply;
    };
    // Not while the program closes: its window is gone then.
    m_handedOver = std::make_unique<HandedOverRequests>([this] {
        const QWidget *w = getMainWnd();
        return w && w->isVisible();
    });
    // The endpoint is served on a thread of its own: a sender is answered
    // at once, also while this thread is busy with work that lets no event
    // through for a while.
    m_fileEndpointThread = std::make_unique<QThread>();
    m_fileEndpointThread->setObjectName(QStringLiteral("File hand-over"));
    // Made without a parent, because Qt moves only objects without one to another thread. It is
    // deleted on its own thread when that thread finishes, so the plain pointer here owns nothing.
    m_fileEndpoint = new ZyPlatform::EndpointServer(QString::fromLatin1(FileHandover::endpointName),
                                                    std::uint32_t(FileHandover::maxRequestBytes), handler);
    m_fileEndpoint->moveToThread(m_fileEndpointThread.get());
    QObject::connect(m_fileEndpointThread.get(), &QThread::finished, m_fileEndpoint, &QObject::deleteLater);
    m_fileEndpointThread->start();
    bool listening = false;
    QString error;
    // listen has to run on the thread the endpoint lives on, and that thread must already be
    // running or this call would wait without end. As it blocks, the two locals captured by
    // reference are set before they are read.
    Zy::invokeBlocking(m_fileEndpoint, [&] {
        listening = m_fileEndpoint->listen();
        error = m_fileEndpoint->errorString();
    });
    if (!listening) {
        Log::write(Log::Warning, "App", __LINE__, QStringLiteral("Files of later starts are not taken: %1").arg(error));
        // Only the taking over of files is lost; the program itself starts normally.
        stopFileEndpoint();
    }
}

// May be called more than once: the closing, the destructor and a failed start of the endpoint all
// come here, and a second call finds nothing left to stop.
void CAppApp::stopFileEndpoint()
{
    if (m_fileEndpointThread) {
        // The endpoint goes with its thread (closing its socket there).
        m_fileEndpointThread->quit();
        // The thread must have ended before its object is deleted, as destroying a running QThread
        // aborts the program.
        m_fileEndpointThread->wait();
        m_fileEndpointThread.reset();
        m_fileEndpoint = nullptr;
    }
    if (m_handedOver)
        m_handedOver->clear();
    m_handedOver.reset();
}

void CAppApp::queueHandedOverRequest(const QByteArray &request)
{
    // Only the first 300 bytes go into the log text; the request itself is queued in full.
    const QString what = QStringLiteral("The handed-over request %1").arg(QString::fromUtf8(request.left(300)));
    // A call the handler queued earlier can still arrive after stopFileEndpoint has dropped the
    // waiting list.
    if (!m_handedOver) {
        Log::write(Log::Warning, "App", __LINE__, QStringLiteral("%1 dropped: the program ends").arg(what));
        return;
    }
    m_handedOver->add(what, [this, request] { runHandedOverRequest(request); });
}

void CAppApp::stopControlChannel()
{
    if (!m_controlChannel)
        return;
    // Listening stops first, so that no new client joins while the connected ones are being
    // removed.
    m_controlChannel->stopListen();
    m_controlChannel->removeAll();
    m_controlChannel.reset();
}

// There is one template, the workspace's, and a second call adds no other. The rest of the code
// relies on it being the first in the list.
void CAppApp::createDocTemplates()
{
    if (m_templates.empty())
        m_templates.push_back(std::make_unique<CAppDocTemplate>(QString::fromUtf16(kWorkspaceTemplateString)));
}

// A reading of a file to open that the user (or a signal) stopped is no
// failure: nothing changed, and the log and the status bar say so.
static void tellOpenCancelled(CAppApp &app, const String &text)
{
    Log::write(Log::Info, "App", __LINE__, text.toQString());
    app.setStatusText(text);
}

// The main frame's viewer kind back to none (0), its toolbars with it: a
// new workspace shows no view's toolbars until a view is focused again.
static void resetViewerKind(CMainFrame *frame)
{
    if (!frame || frame->m_currentViewerKind == 0)
        return;
    // The switch gets the old kind as its second argument, so the stored kind may be changed only
    // after the call.
    frame->switchViewerKind(0, frame->m_currentViewerKind);
    frame->m_currentViewerKind = 0;
}

// An empty path makes the template open a new, empty workspace. The title is refreshed even when
// there is no template.
void CAppApp::OnFileNew()
{
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(String());
    resetViewerKind(mainFrame());
    if (CMainFrame *frame = mainFrame())
        frame->OnUpdateFrameTitle();
}

void CAppApp::OnFileOpen()
{
    const auto text = [](unsigned id, const char *fallback) {
        return getResourceModule()->loadString(id).value_or(QString::fromLatin1(fallback));
    };
    // The filter text is a chain of lines in pairs, a description followed by its patterns, and
    // each resource text holds one pair. A replacement text must keep that line break, or the
    // pairs after it shift.
    PromptFilename prompt(String(text(6546, "Open Workspace")), String(), PromptFilename::Open, getMainWnd());
    prompt.setFilter(String(text(6549, "Dorv Workspaces (*.kvw)\n*.kvw;*.Zywsp;*.Zymod") + QLatin1Char('\n')
                            + text(6548, "Dorv Laser Scans (*.kvs)\n*.kvs;*.Zyscan") + QLatin1Char('\n')
                            + text(6610, "All files (*)\n*")));
    prompt.setDefaultExtension(Models::defModelExtension());
    // The dialog counts filters from 1 and m_lastOpenFilter from 0. Choosing the second filter
    // stores 1, and the next dialog starts with 2 again; std::max keeps an index of 0 from being
    // stored as -1.
    prompt.setFilterIndex(m_lastOpenFilter + 1);
    if (prompt.prompt() != IDOK)
        return;
    m_lastOpenFilter = std::max(0, prompt.getFilterIndex() - 1);
    OpenDocumentFile(scanFolderOf(prompt.getFileName()));
}

// A scan may be a folder, and the user can only pick a file inside it. A ".classid.kvs" file
// always stands for its folder: "/s/A/.classid.kvs" gives "/s/A". Any other ".kvs" file does so
// only when the folder is recognised as a scan folder; otherwise the pick is returned unchanged.
String CAppApp::scanFolderOf(const String &picked)
{
    const QFileInfo file(picked.toQString());
    const QString folder = file.absolutePath();
    const auto kvs = [](const QString &p) { return p.endsWith(QLatin1String(".kvs"), Qt::CaseInsensitive); };
    if (picked.toQString().endsWith(QLatin1String(".classid.kvs"), Qt::CaseInsensitive))
        return String(folder);
    if (kvs(picked.toQString()) && lookupModelFormat(String(folder)) == ModelFormat::ScanFolder)
        return String(folder);
    return picked;
}

// Opens a file in place of the present workspace and tells the user about a failure. A null
// document with *result at 0 means that nothing was tried or that a question was cancelled, so
// callers need both values to recognise a failure.
CAppDoc *CAppApp::OpenDocumentFile(const String &path, int *result)
{
    if (result)
        *result = 0;
    if (m_templates.empty())
        return nullptr;
    // The open workspace picked again: read afresh from the file. Its
    // question comes first (a Yes writes the file that is then read); a
    // reading that fails or is cancelled keeps it.
    bool sameFile = false;
    if (CAppDoc *open = findWorkspaceDocument(); open && !open->GetPathName().isEmpty()) {
        const QFileInfo a(open->GetPathName().toQString()), b(path.toQString());
        // Canonical paths make a link or a ".." lead to the same file. Both files must exist,
        // because the canonical path of a missing file is empty and two missing files would count
        // as one.
        sameFile = a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
        if (sameFile && !open->SaveModified())
            return nullptr;
    }
    if (!sameFile && !BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree).empty()) {
        // The scanner administration works in a workspace of its own: it
        // goes before another file is opened.
        if (!m_templates.front()->OpenDocumentFile(String()))
            return nullptr;
        resetViewerKind(mainFrame());
    }
    int rc = 0;
    String error;
    // The last argument is false when the open workspace is read again, whose question to save was
    // already answered above.
    CAppDoc *doc = m_templates.front()->OpenDocumentFile(path, &rc, &error, !sameFile);
    if (result)
        *result = filterErrorCode(rc);
    if (rc == RC_CANCELLED) {
        // Stopped by the user (or a signal): the workspace stays as it was.
        tellOpenCancelled(*this, error);
    } else if (filterErrorCode(rc) != 0) {
        SyncMessageBox(String::format(String(u"%s could not be opened:\n%s"), path,
                                      error.isEmpty() ? Exception::getCodeText(rc) : error),
                       String(getAppName()), MB_ICONERROR | MB_OK, getMainWnd());
        // A failed open leaves an empty workspace, never none.
        if (!findWorkspaceDocument())
            OnFileNew();
        doc = nullptr;
    }
    if (CMainFrame *frame = mainFrame())
        frame->OnUpdateFrameTitle();
    return doc;
}

void CAppApp::AddToRecentFileList(const String &path)
{
    m_recentFiles.Add(path);
}

CAppDoc *CAppApp::OnOpenRecentFile(int index)
{
    // An index outside the list gives an empty text, so no range check is needed.
    const QString path = m_recentFiles.entries().value(index);
    if (path.isEmpty())
        return nullptr;
    if (!QFileInfo::exists(path)) {
        SyncMessageBox(String::format(String(u"%s no longer exists.\nIt is removed from the list of recent files."),
                                      String(path)),
                       String(getAppName()), MB_ICONWARNING | MB_OK, getMainWnd());
        m_recentFiles.Remove(index);
        return nullptr;
    }
    int rc = 0;
    // A cancelled question to save leaves rc at 0, which is how the entry survives it. After a
    // failure the entry is removed by its path, since an index taken before the open need not fit
    // any more.
    CAppDoc *doc = OpenDocumentFile(String(path), &rc);
    // A file that cannot be read leaves the list (its failure was shown); a
    // cancelled question keeps it.
    if (rc != 0)
        m_recentFiles.Remove(String(path));
    return doc;
}

void CAppApp::refuseProjectSelector()
{
    {
        // The lock ends with this block, before the report, which can show a box.
        AllocMain lock(true, Models::instance()->context());
        setAttrValue(AttrUseProjectSelector, 0);
    }
    ExceptionManager::the().report(ExceptionList{SmartPtr<Exception>(new Exception(RC_NO_PROJECT_SELECTOR))});
}

bool CAppApp::useProjectSelector() const
{
    // Declared before the lock, so the context is let go only after the lock on it has ended.
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    return intAttr(AttrUseProjectSelector) != 0;
}

// The workspace is the first document of the first template. The pointer is not owned and becomes
// invalid when that document is closed, so look it up again after an open or a close.
CAppDoc *CAppApp::findWorkspaceDocument() const
{
    if (m_templates.empty() || m_templates.front()->documents().empty())
        return nullptr;
    return m_templates.front()->documents().front().get();
}

void CAppApp::closeWorkspaceDocument()
{
    // A false from SaveModified means the user cancelled or the saving failed, and the workspace
    // stays open.
    if (CAppDoc *doc = findWorkspaceDocument(); doc && !doc->SaveModified())
        return;
    if (!m_templates.empty())
        m_templates.front()->CloseAllDocuments();
}

// True means that the program may close. The cases are tried in order: nothing modified, a
// termination signal, blocked dialogs, and only then the question to the user.
bool CAppApp::saveModifiedForClose()
{
    if (m_templates.empty())
        return true;
    std::vector<CAppDoc *> modified;
    for (const auto &doc : m_templates.front()->documents())
        if (doc->IsModified())
            modified.push_back(doc.get());
    if (modified.empty()) {
        // A copy kept while work unwound is not needed: the work was saved.
        if (!TerminationSignals::requested())
            dropOwnRecoveryCopies();
        return true;
    }
    // A signal ends the program unasked: the work goes to its recovery copy.
    if (TerminationSignals::requested()) {
        keepWorkOnUnaskedEnd();
        return true;
    }
    // Blocked dialogs: nobody to ask, the work goes unsaved (a copy kept
    // while work unwound stays, for the next open to tell of).
    if (DlgBaseBlock::isBlocked())
        return true;
    // The same question as when one workspace closes.
    const String question = programString(6470, u"The workspace was modified. Do you want to save it?");
    const int answer = SyncMessageBoxUserDecide(question, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO) {
        dropOwnRecoveryCopies();
        return true;
    }
    bool allSaved = true;
    // The save comes before "&&", so each document is still saved after one has failed. The other
    // way round, the first failure would skip the rest.
    for (CAppDoc *doc : modified)
        allSaved = doc->saveToCurrentPath() && allSaved;
    // When one save failed, the recovery copies stay and the close is refused.
    if (allSaved)
        dropOwnRecoveryCopies();
    return allSaved;
}

// True means that the close was put off and will run once the work has stopped; the caller must
// then not close. False means that no such work runs, or that this is not the main thread, and the
// caller goes on by itself.
bool CAppApp::closeAfterRunningWork(const QString &what, std::function<void()> close)
{
    if (!MainThreadIdContainer::isMainThread() || !ProgressBar::modalWorkRunning())
        return false;
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("%1 waits for the running work to stop").arg(what));
    // First the work so far, in case the program does not get to the end
    // (a second signal, the machine going down).
    if (CAppDoc *doc = findWorkspaceDocument(); doc && doc->IsModified())
        keepWorkOnUnaskedEnd();
    ProgressBar::cancelModalWork();
    // Made once and used again, so several closes can wait in the same list. They need the main
    // window to exist, but not to be visible.
    if (!m_closesAfterWork)
        m_closesAfterWork = std::make_unique<HandedOverRequests>([this] { return getMainWnd() != nullptr; });
    m_closesAfterWork->add(what, std::move(close));
    return true;
}

bool CAppApp::closeWaitsForWork()
{
    // A second click on the close button while the first still waits adds nothing to the list.
    if (m_windowCloseWaits)
        return true;
    // The queued call clears the flag before it closes the window. Were it still set, a close that
    // asks here again would be told to wait, with nothing left to wait for.
    if (!closeAfterRunningWork(QStringLiteral("The close of the program"), [this] {
            m_windowCloseWaits = false;
            if (QWidget *w = getMainWnd())
                w->close();
        }))
        return false;
    m_windowCloseWaits = true;
    return true;
}

void CAppApp::finishDeferredClose()
{
    // The loop ended (a signal ends every loop) once the work had unwound.
    if (m_closesAfterWork)
        m_closesAfterWork->runNow();
    m_closesAfterWork.reset();
}

CMainFrame *CAppApp::mainFrame() const
{
    // Null when there is no main window or it is of another type; callers have to test it.
    return qobject_cast<CMainFrame *>(getMainWnd());
}

void CAppApp::updateAppTitle()
{
    // the frame queues the update itself when called off its thread
    if (CMainFrame *frame = mainFrame())
        frame->OnUpdateFrameTitle();
}

BaseViewer *CAppApp::getActiveMDIViewer()
{
    if (mainFrame()) {
        // The active viewer counts only when its type number and its class agree, as 2-D or as
        // 3-D. Trees, web views and the like are left to the base class to decide.
        BaseViewer *v = BaseViewer::getActiveViewer();
        if (v && ((v->getViewerType() == BaseWindowDef::Type2d && classCast<CApp2dView>(v)) ||
                  (v->getViewerType() == BaseWindowDef::Type3d && classCast<CApp3dView>(v))))
            return v;
    }
    return AppObject::getActiveMDIViewer();
}

// Does what the start options ask for with files: a kept command, a link, the first open, the
// batch export. False ends the program, after a finished batch export as well as after a failure
// nobody would see.
bool CAppApp::runStartupFileActions()
{
    const String file = m_startOptions.fileToOpen;
    const bool haveFile = !file.isNil() && !file.isEmpty();
    // "-print": the kept command gets the file; the file is not opened besides.
    if (!m_startOptions.pendingDdeCommand.isNil()) {
        const String command = m_startOptions.pendingDdeCommand;
        if (haveFile) {
            OnDDECommand(fillPendingCommand(command, String(QFileInfo(file.toQString()).absoluteFilePath())));
            return true;
        }
        // Without a file the command runs as it was kept, and the method then leaves through the
        // branch below.
        OnDDECommand(command);
    }
    if (!haveFile || m_templates.empty()) {
        if (!m_startOptions.batchExport)
            return true;
        // A script waits for the batch export: without a workspace it ends at once.
        Log::write(Log::Error, "App", __LINE__, QStringLiteral("Nothing was exported: no workspace was named"));
        m_unitTestFailures |= 1;
        return false;
    }
    if (!m_startOptions.scansFolderToLink.isNil())
        createShortcutToScansFolder(file, m_startOptions.scansFolderToLink);
    int rc = 0;
    String error;
    // "-orbilo" with a workspace: once loaded, it goes on to the web view.
    markNextLoadForWebView(m_startOptions.webPublishing);
    CAppDoc *doc = m_templates.front()->OpenDocumentFile(file, &rc, &error);
    markNextLoadForWebView(false);
    // The scans named by "-s" serve this first load only, also one whose
    // file lists no views.
    m_startOptions.extraTexts.clear();
    if (rc == RC_CANCELLED) {
        tellOpenCancelled(*this, error);
        // A script waiting for a batch export learns that nothing was written.
        if (m_startOptions.batchExport) {
            Log::write(Log::Error, "App", __LINE__,
                       QStringLiteral("Nothing was exported: the workspace was not opened"));
            m_unitTestFailures |= 1;
            return false;
        }
        // A signal stopped the reading: start-up ends here, and the program.
        return !TerminationSignals::requested();
    }
    if (filterErrorCode(rc) != 0) {
        const String message = String::format(String(u"The workspace %s could not be opened:\n%s"), file,
                                              error.isEmpty() ? Exception::getCodeText(rc) : error);
        Log::write(Log::Error, "App", __LINE__, message.toQString());
        SyncMessageBox(message, String(getAppName()), MB_ICONERROR | MB_OK, getMainWnd());
        // Nobody saw the box of an unattended start or a batch export:
        // whoever started it learns of the failure from the exit code (and
        // the log on stderr), and the program ends.
        if (m_startOptions.isUnattendedStart() || m_startOptions.batchExport) {
            m_unitTestFailures |= 1;
            return false;
        }
        return true;
    }
    if (CMainFrame *frame = mainFrame(); doc && frame)
        frame->OnUpdateFrameTitle();
    // A batch export ends the start either way: a script waits for the
    // program, which tells it through the exit code.
    if (m_startOptions.batchExport && doc) {
        if (!exportForBatch(*doc))
            m_unitTestFailures |= 1;
        return false;
    }
    return true;
}

// Writes the points to a path derived from the workspace's own. False makes the caller set the
// exit code to a failure.
bool CAppApp::exportForBatch(CAppDoc &doc)
{
    const String target = batchExportPath(doc.GetPathName());
    String why;
    const int rc = filterErrorCode(runBatchExport(doc, target, &why));
    if (rc != 0) {
        // Nobody watches a batch start: the reason goes to the log (and
        // stderr), never to a box.
        const String message = String::format(String(u"The points of %s could not be exported to %s:\n%s"),
                                              doc.GetPathName(), target,
                                              why.isEmpty() ? Exception::getCodeText(rc) : why);
        Log::write(Log::Error, "App", __LINE__, message.toQString());
        return false;
    }
    Log::write(Log::Info, "App", __LINE__, QStringLiteral("Exported %1; closing").arg(target.toQString()));
    // The document passed in is closed here, so neither this method nor its caller may use it
    // afterwards.
    closeAllDocuments();
    return true;
}

int CAppApp::runUnitTests()
{
    // The program's checks registered themselves at its start, the plug-ins'
    // as they were loaded.
    // The walk over every command runs only when named: it shows boxes and
    // dialogs as a user's session does (and answers them itself).
    std::optional<UnitTest::Registration> crawl;
    if (m_startOptions.unitTestTexts[0].toQString().compare(QLatin1String("crawl"), Qt::CaseInsensitive) == 0)
        crawl.emplace(String(u"crawl"), [this] {
            DlgBaseBlockLift shown;
            return runCommandCrawl(mainFrame());
        });
    // The commands no menu, toolbar or key reaches, for the caller to judge.
    std::optional<UnitTest::Registration> reach;
    if (m_startOptions.unitTestTexts[0].toQString().compare(QLatin1String("reach"), Qt::CaseInsensitive) == 0)
        reach.emplace(String(u"reach"), [] {
            QString error;
            const QStringList names = unreachedCommands(error);
            for (const QString &name : names)
                std::printf("reach: unreached\t%s\n", qPrintable(name));
            // Flushed at once, so that the list is out before the tests go on or the program ends.
            std::fflush(stdout);
            return error;
        });
    return UnitTest::runUnitTests(m_startOptions.unitTestTexts[0], m_startOptions.unitTestTexts[1],
                                  m_startOptions.unitTestTexts[2]);
}

int CAppApp::addStatusCtrl(QWidget *control, int width, const String &tooltip, int position)
{
    // A status control is known by the command bound to its id. The
    // plug-ins hand theirs over before the frame's menus are built, so
    // every module's bindings are read first.
    UIDispatcher::the().loadAllBindings();
    // Without a control the lookup uses the id -1. The result 26 stands both for a control without
    // a command and for a missing main frame.
    if (!UIDispatcher::the().getCommand(control ? CommandActions::controlId(control) : -1))
        return 26;
    CMainFrame *frame = mainFrame();
    if (!frame)
        return 26;
    return frame->addStatusCtrl(control, width, tooltip, position);
}

BaseViewer *CAppApp::createTaskView(const SmartPtr<TaskBase> &task)
{
    // Declared outside the block, so the view lives on while its pane is made without the lock.
    SmartPtr<CAppTaskView> view;
    {
        AllocMain lock(true);
        view = new CAppTaskView;
        view->sheet()->setTask(task);
        view->sheet()->addTaskPage();
        view->setViewerRole(BaseWindowDef::RoleTaskView);
    }
    CMainFrame *frame = mainFrame();
    if (!frame || !frame->createViewerPane(QStringLiteral("TaskView"), view.get())) {
        view->destroyWindow();
        return nullptr;
    }
    // From here on the view's window keeps it.
    return view.get();
}

int CAppApp::getStatusBarIndex(int n)
{
    CMainFrame *frame = mainFrame();
    return frame ? frame->getStatusBarIndex(n) : n;
}

QWidget *CAppApp::getStatusBar()
{
    CMainFrame *frame = mainFrame();
    return frame ? frame->getStatusBar() : nullptr;
}

// Makes an empty pane for one view and returns the layouter that fills it. Without PaneTabbed or
// PaneAutoHideToo in the flags it returns null and makes nothing.
BaseLayouter::Ptr CAppApp::createViewerLayout(int flags)
{
    AllocMain lock(true);
    ExceptionContext scope;
    if (!(flags & (PaneTabbed | PaneAutoHideToo)))
        return nullptr;
    // Some flags imply others: PaneAutoHideToo also sets PaneAutoHide, and PaneTabbed also sets
    // PaneDocumentFlag. The code below tests only the implied ones for docking and the document
    // mark, so this has to come first.
    if (flags & PaneAutoHideToo)
        flags |= PaneAutoHide;
    if (flags & PaneTabbed)
        flags |= PaneDocumentFlag;
    CAppDoc *doc = findWorkspaceDocument();
    if (!doc) {
        // A view needs a workspace document; this failure is reported, while unsuitable flags
        // above return null without a word.
        reportInfoError(String(u"document"), String::NIL);
        return nullptr;
    }
    AppCreateContext ctx;
    ctx.currentDoc = doc;

    CMainFrame *frame = mainFrame();
    auto *pane = new CViewerPane(nullptr, flags & PaneDestroyWhenHidden, frame);
    pane->setWindowTitle(getResourceModule()->loadString(6515).value_or(QString()));
    pane->setWindowIcon(QApplication::windowIcon());
    QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable;
    if (flags & PaneFloat)
        features |= QDockWidget::DockWidgetFloatable;
    pane->setFeatures(features);
    if (flags & PaneDocumentFlag)
        pane->setDocumentFlag(true);
    if (flags & PaneAutoHide)
        pane->enableDocking(Qt::AllDockWidgetAreas);

    PaneWindows &windows = PaneWindows::widgets();
    // The placeholder gives the pane a child window with the first pane identifier before the
    // layouter is made.
    auto *placeholder = new CAppPlaceholderWnd;
    placeholder->resize(100, 100);
    windows.setParentOf(placeholder, pane);
    windows.setIdOf(placeholder, PaneWindows::AFX_IDW_PANE_FIRST);

    if (frame) {
        if (flags & PaneTabbed)
            frame->paneToTabbedDocument(pane);
        else
            frame->addDockWidget(Qt::RightDockWidgetArea, pane);
    }
    // The pane is already docked or tabbed at this point, so when no layouter can be made it has
    // to be closed again.
    BaseLayouter::Ptr layouter = AppLayouter::create(pane, ExceptionManager::the().getCurrentList(), &ctx);
    if (!layouter)
        windows.closeFrameOf(pane);
    return layouter;
}

namespace {

// A frame qualifies when its object is the requested object or one of its
// parents; in it, the view of the kind that shows the object itself.
BaseViewer *findOpenView(const Object *obj, int frameType, int type, int role)
{
    AllocMain lock(true);
    for (BaseFrame *frame : BaseFrame::getFrameList(nullptr, frameType, 0)) {
        const Object *shown = frame->getObject();
        bool qualifies = false;
        // Climbs from the object to its parents. With scan S in folder F, a frame that shows F
        // qualifies, but the view taken from it must show S itself, not F.
        for (const Object *o = obj; o && !qualifies; o = o->getParent())
            qualifies = o == shown;
        if (!qualifies)
            continue;
        for (BaseViewer *v : frame->getViewerList()) {
            if (v->getViewerType() == type && v->getViewerRole() == role && v->getObject() == obj) {
                // Activating a frame runs window code, which must not happen with the model lock
                // held; it is taken back when this block ends.
                ReleaseAllocMain released;
                frame->activateFrame(-1);
                return v;
            }
        }
    }
    return nullptr;
}

} // namespace

BaseViewer *CAppApp::openView2d(const SmartPtr<PtSetObject> &scan)
{
    // A view that already shows this scan is brought to the front; a new pane is made only when
    // there is none.
    if (BaseViewer *v = findOpenView(scan.get(), BaseViewer::Type2d, BaseViewer::Type2d, BaseViewer::Role2dScan))
        return v;
    return createView2d(scan);
}

BaseViewer *CAppApp::openViewImg(const SmartPtr<Picture> &picture)
{
    if (BaseViewer *v = findOpenView(picture.get(), 0, BaseViewer::Type2d, BaseViewer::RolePicture))
        return v;
    return createViewImg(picture);
}

namespace {
// One view in a new pane: the layouter goes right after its one operation.
template <typename Place>
auto inNewPane(CAppApp &app, int flags, Place place) -> decltype(place(std::declval<BaseLayouter &>()))
{
    // Null can mean that no pane was made or that the layouter could not make the view; callers
    // cannot tell which.
    BaseLayouter::Ptr layouter = app.createViewerLayout(flags);
    return layouter ? place(*layouter) : nullptr;
}
} // namespace

Base2dViewer *CAppApp::createView2d(const SmartPtr<PtSetObject> &scan)
{
    Base2dViewer *view = inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createView2d(scan); });
    // For support: which scan views the user has open.
    if (view && scan) {
        const String name = scan->getName();
        Log::write(Log::Info, "App", __LINE__,
                   QStringLiteral("Planar view of %1 opened (%2 shown)")
                       .arg(name.toQString())
                       .arg(CAppDoc::countViews2dOfScan(name)));
    }
    return view;
}

Base2dViewer *CAppApp::createViewImg(const SmartPtr<Picture> &picture)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createViewImg(picture); });
}

Base3dViewer *CAppApp::createView3d(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView,
                     [&](BaseLayouter &l) { return l.createView3d(obj, obj2, BaseViewer::Role3d); });
}

Base3dViewer *CAppApp::createView3dTomograph(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createView3dTomograph(obj, obj2); });
}

Base3dViewer *CAppApp::createLayoutXY(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createLayoutXY(obj, obj2); });
}

Base3dViewer *CAppApp::createLayoutXYExt(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createLayoutXYExt(obj, obj2); });
}

Base3dViewer *CAppApp::createCorrespondenceView(const SmartPtr<Object> &obj)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createCorrespondenceView(obj); });
}

Base3dViewer *CAppApp::createOverviewMap(BaseViewer *followed)
{
    // A viewer of another kind, or none, becomes null here and is passed on as such.
    auto *view3d = dynamic_cast<Base3dViewer *>(followed);
    return inNewPane(*this, PaneForOverview, [&](BaseLayouter &l) { return l.createOverviewMap(view3d); });
}

Base3dViewer *CAppApp::createImage3d(const SmartPtr<PtSetObject> &scan)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) { return l.createImage3d(scan); });
}

BaseViewer *CAppApp::createViewTree(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree)
{
    return inNewPane(*this, PaneForTree, [&](BaseLayouter &l) { return l.createViewTree(obj, tree); });
}

// Looks for an open tree of the object in three steps: among the frames, then in the docked panes,
// and at last by making a new one.
BaseViewer *CAppApp::openViewTree(const SmartPtr<Object> &obj)
{
    if (BaseViewer *v = findOpenView(obj.get(), 0, BaseViewer::TypeTree, BaseViewer::RoleWorkspaceTree))
        return v;
    // Trees usually sit in docked panes, which are no frames: the pane of
    // one showing the object comes to the front.
    for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::TypeTree, BaseViewer::RoleWorkspaceTree, obj.get())) {
        QWidget *w = v->getWindow();
        if (!w || v->getObject() != obj.get())
            continue;
        // Climbs from the view's window to the nearest dock pane. show brings back a hidden pane,
        // and raise one that lies behind other tabs. A tree outside any dock pane still gets the
        // focus.
        for (QWidget *p = w; p; p = p->parentWidget())
            if (auto *dock = qobject_cast<QDockWidget *>(p)) {
                dock->show();
                dock->raise();
                break;
            }
        w->setFocus();
        return v;
    }
    // A tree is never put in place of another frame's view: it gets a pane
    // of its own.
    return createViewTree(obj, nullptr);
}

BaseViewer *CAppApp::createViewScannerAdmin(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree)
{
    CMainFrame *frame = mainFrame();
    if (frame)
        frame->OnUpdateFrameTitle(false);
    SmartPtr<CAppTreeView> view(new CAppTreeView);
    view->setViewerRole(BaseWindowDef::RoleScannerAdminTree);
    const QString caption = getResourceModule()->loadString(6632).value_or(QStringLiteral("Scanner Administration"));
    if (frame) {
        // The pane has to come first: it creates the view's window, which the keeper below needs.
        // On failure the window is destroyed and nothing is kept.
        if (!frame->createViewerPane(caption, view.get())) {
            view->destroyWindow();
            return nullptr;
        }
        // From here on the view's window keeps it.
        new ViewerKeeper(view.get(), view->getWindow());
    }
    view->initTree(obj.get(), tree.get(), true);
    if (frame) {
        frame->setWindowTitle(caption);
        frame->OnUpdateFrameTitle(false);
    }
    return view.get();
}

void CAppApp::resetViewTree(const SmartPtr<Object> &obj)
{
    auto *tree = dynamic_cast<CAppTreeView *>(
        BaseViewer::getActiveViewer(obj.get(), BaseViewer::TypeTree, BaseViewer::RoleWorkspaceTree));
    if (!tree)
        return;
    // Holds a reference while the tree is filled anew, so the view cannot be deleted in the middle
    // of it.
    SmartPtr<CAppTreeView> keep(tree);
    tree->initTree(obj.get(), nullptr, false);
}

BaseViewer *CAppApp::createWorkspaceTree(RootObject *root, const QString &what)
{
    CMainFrame *frame = mainFrame();
    if (!frame)
        return nullptr;
    SmartPtr<CAppTreeView> tree(new CAppTreeView);
    tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
    if (!frame->createViewerPane(QString(programString(6515, u"Initializing View...")), tree.get()))
        return nullptr;
    new ViewerKeeper(tree.get(), tree->getWindow());
    if (root)
        tree->initTree(root, nullptr, true);
    // What the tree shows, for support: its first two levels.
    if (const QAbstractItemModel *model = tree->treeCtrl() ? tree->treeCtrl()->model() : nullptr) {
        // Writes the rows as one text, with the children in brackets behind their parent:
        // "A(B,C),D". The depth starts at 1 and only rows below depth 2 list their children, so
        // two levels appear. It is a std::function because a lambda needs a name to call itself.
        std::function<QString(const QModelIndex &, int)> outline = [&](const QModelIndex &parent, int depth) {
            QStringList items;
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                QString item = index.data().toString();
                if (depth < 2 && model->rowCount(index) > 0)
                    item += QLatin1Char('(') + outline(index, depth + 1) + QLatin1Char(')');
                items << item;
            }
            return items.join(QLatin1Char(','));
        };
        Log::write(Log::Info, "AppDoc", __LINE__,
                   QStringLiteral("Workspace tree of %1: %2").arg(what, outline(QModelIndex(), 1)));
    }
    return tree.get();
}

bool CAppApp::closeViewer(BaseViewer *viewer)
{
    CMainFrame *frame = mainFrame();
    if (!frame)
        return false;
    frame->closeViewer(viewer);
    return true;
}

void CAppApp::mirrorViewImage(Base2dViewer *view, bool inX)
{
    // Viewers of another class, and null, are passed over without a message.
    if (auto *v = dynamic_cast<CApp2dView *>(view))
        v->mirrorImage(inX);
}

std::shared_ptr<ExportPrompt> CAppApp::createExportPrompt(bool showSeparateFiles, int kind)
{
    SmartPtr<DlgExport> dlg(new DlgExport(showSeparateFiles, kind, getMainWnd(),
                                          DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
    // The dialog is counted: the prompt holds a reference until it is dropped.
    return std::shared_ptr<ExportPrompt>(dlg.get(), [keep = dlg](ExportPrompt *) {});
}

void CAppApp::registerDocumentMoniker(const QString &workspacePath)
{
    CAppModule::the().registerDocumentMoniker(workspacePath);
}

BaseViewer *CAppApp::createViewWeb(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, const String &flexPath)
{
    // Not done through inNewPane, because the path has to be set between the two steps: after it
    // is sure that there is a pane, and before the view is made. A nil path keeps the present one.
    BaseLayouter::Ptr layouter = createViewerLayout(PaneForDocumentView);
    if (!layouter)
        return nullptr;
    if (!flexPath.isNil()) {
        AllocMainAll lock(true);
        setFlexPath(flexPath);
    }
    return layouter->createViewWeb(obj, obj2, BaseViewer::RoleWebPublishing);
}

BaseViewer *CAppApp::createViewSiteSelection(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) {
        return l.createViewSiteSelection(obj, obj2, BaseViewer::RoleSiteSelection);
    });
}

void CAppApp::attachScannerGuiFolder(const String &folder)
{
    Plova_ScannerGuiInterf::instance()->attachScannerFolder(folder.toQString());
}

BaseViewer *CAppApp::createViewScannerGui(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return inNewPane(*this, PaneForDocumentView, [&](BaseLayouter &l) {
        return l.createViewScannerGui(obj, obj2, BaseViewer::RoleScannerUI);
    });
}

// Makes a 3-D view that draws into memory. The model lock is held for the work on the view object
// and let go around the steps that make windows or use OpenGL, each in a block of its own so that
// it is taken back at once.
Base3dViewer *CAppApp::createView3dOffscreen(int width, int height, const SmartPtr<Object> &obj,
                                             const SmartPtr<Object> &obj2)
{
    (void)obj2;
    // Both failures end here: the user's report names OpenGL as what was refused, and the caller
    // gets null.
    auto fail = [] {
        SmartPtr<Exception> e(new Exception(RC_REFUSED));
        e->setInfo(String(u"OpenGL"));
        e->report();
        return nullptr;
    };
    AllocMain lock(true);
    SmartPtr<BaseNode> made(CApp3dView::Class()->create());
    SmartPtr<CApp3dView> view(dynamic_cast<CApp3dView *>(made.get()));
    if (!view)
        return fail();
    // Has to be set before create, so that the view knows it is offscreen when its window is made.
    view->setOffscreen(true);
    {
        ReleaseAllocMain released(lock);
        view->create(QRect(0, 0, width, height), getMainWnd(), 0, nullptr);
    }
    view->setViewerRole(BaseViewer::Role3d);
    {
        ReleaseAllocMain released(lock);
        view->applyViewerRole();
    }
    Zy3dv4m8p0i23502t0::OglViewer *ogl = view->getOglViewer();
    // The window exists already but has no OpenGL viewer, so it is destroyed before the failure is
    // reported.
    if (!ogl) {
        ReleaseAllocMain released(lock);
        view->destroyWindow();
        return fail();
    }
    // From here on the view's window keeps it.
    new ViewerKeeper(view.get(), view->getWindow());
    {
        ReleaseAllocMain released(lock);
        ogl->enableOffscreenRendering(width, height);
    }
    if (obj)
        view->setObject(obj.get());
    // Without an object the view stays empty, and the views folder is registered under the root
    // that Models gives.
    Object *root = obj ? obj->findRoot() : nullptr;
    {
        ReleaseAllocMain released(lock);
        AppLayouter::registerViewsFolder(root ? root : Models::instance()->theRoot(-1));
    }
    ogl->setVisibleLayerDirtyFlg();
    return view.get();
}

SmartPtr<IPhotographer> CAppApp::createPhotographer3D(const SmartPtr<Object> &obj, int width, int height)
{
    // The photographer renders offscreen: nothing without an OpenGL context.
    if (!Zy3dv4m8p0i23502t0::OglViewer::isOpenGLAvailable())
        return nullptr;
    return SmartPtr<IPhotographer>(new PointSetPhotographer(obj.get(), width, height));
}
