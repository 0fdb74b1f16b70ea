/*
 * Shows Flash movies in three viewer classes and registers the commands that open them. A view
 * names its movie in getMovieToLoad; onBridgeReady then stores the movie's bridge and subscribes
 * C++ callbacks to the movie's events, which may arrive off the user-interface thread. Project
 * selection and web view meet in the application's flex path: cb_openSite writes it, and a web
 * view's getMovieToLoad reads and clears it. The "...:Create" commands call factories that go
 * through appServices(), and the "Plova:..." commands ask such a creation command whether they are
 * accessible. Two self checks at the end run the commands in the real program.
 */
#include "flash/views/AppFlashViews.h"

#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <flash/FlashControl.h>
#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/bridge/FlexMessages.h>
#include <flash/bridge/UiDeferral.h>
#include <flash/scanner/ScannerGuiInterf.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/web/WebModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Plova_OrbiloInterf;

ZY_IMPLEMENT_CLASS(CAppWebView, ViewFlex, u"CAppWebView")
ZY_IMPLEMENT_CLASS(CAppSiteSelectionView, ViewFlex, u"CAppSiteSelectionView")
ZY_IMPLEMENT_CLASS(CAppScannerGuiView, ViewFlex, u"CAppScannerGuiView")

namespace {

// Attribute 2 of a shown object gets this key when a scanner view takes it
// up or gives it up, so its observers (the tree) refresh.
constexpr int kShownChanged = 26;

// Takes the text from the resource module and uses the fallback only when the id has no string
// there. The fallback is read as Latin-1, so it must hold no other characters.
QString resString(unsigned id, const char *fallback)
{
    return Zy::getResourceModule()->loadString(id).value_or(QString::fromLatin1(fallback));
}

// Tells the movie the user-interface language.
void adoptLanguage(const CASObject &root)
{
    // Without an application nothing is sent and the movie keeps the language it started with.
    if (Zy::AppInterface *app = Zy::AppInterface::the())
        root.call("adoptLanguageFromPLOVA", CASObject(app->getLanguage().toUtf8()));
}

} // namespace

// ---- the web view

CAppWebView::CAppWebView() : ViewFlex(TypeWeb, RoleWebPublishing) {}

CAppWebView::~CAppWebView()
{
    // Called here because a virtual call from ViewFlex's destructor could no longer reach this
    // override. Within this destructor it still resolves to this class's own version.
    onViewWindowGone();
}

Zy::String CAppWebView::getMovieToLoad() const
{
    Zy::AppInterface *app = Zy::AppInterface::the();
    if (!app)
        return Zy::String::EMPTY;
    const Zy::String flexPath = app->getFlexPath();
    if (flexPath.isEmpty())
        return Zy::String(QDir(programFolder()).filePath(QStringLiteral("Orbilo/WebPlova.swf")));
    // A flex path is loaded by exactly one web view.
    Zy::AllocMainAll all(true);
    app->setFlexPath(Zy::String::EMPTY);
    return flexPath;
}

void CAppWebView::onBridgeReady(UIFlex_ASWork &work)
{
    // Stored before the root is tested, so that a bridge whose movie has no root is still known to
    // onViewWindowGone and gets unregistered.
    setBridge(work.bridge);
    const CASObject root = movieRoot(work.bridge);
    if (root.isNone())
        return;
    // This test must come before isLocalMovie(): a scanner movie announces itself through its
    // communication object and not through getsession, so neither branch below would fit it. The
    // match is case-sensitive.
    if (getLoadedMovie().toQString().contains(QLatin1String("FlexGui"))) {
        // A scanner user interface played in the web view.
        const CASObject communication =
            work.bridge->classRef("dorv.core.GlobalAppVariables").call("getthe").call("getcommunication");
        root.call("flexBridgeInitialized");
        communication.call("addEventListener", CASObject("Communication:Initialized"),
                           CASObject(&Plova_OrbiloInterf::registerUser));
        communication.call("addEventListener", CASObject("Communication:SendMessage"),
                           CASObject(&Plova_OrbiloInterf::handleMessages));
        // Leaves before the login and the language call, which go to the project movies only.
        return;
    }
    if (isLocalMovie()) {
        // The listeners are added before the login at the end of this branch, so that events
        // raised by the login already find their handlers.
        root.call("addEventListener", CASObject("ProjectLoaded"), CASObject(&CAppWebView::cb_projectLoadComplete));
        root.call("getsession").call("addEventListener", CASObject("Session:RegisterUser"),
                                      CASObject(&Plova_OrbiloInterf::registerUser));
        root.call("getsession").call("addEventListener", CASObject("Session:SendMessage"),
                                      CASObject(&Plova_OrbiloInterf::handleMessages));
        root.call("login", CASObject(""), CASObject(""));
    } else {
        root.call("getsession").call("addEventListener", CASObject("userLogin"),
                                      CASObject(&Plova_OrbiloInterf::processPendingDownloads));
    }
    adoptLanguage(root);
}

void CAppWebView::onViewWindowGone()
{
    Plova_OrbiloInterf::unregisterBridge(getBridge());
}

// Has three outcomes: "Orbilo" for a remote movie or while there is no bridge, the project name
// once the client's web context is known, and otherwise the title stays as it is.
void CAppWebView::updateTitle()
{
    if (!isLocalMovie() || !getBridge()) {
        pushTitle(QStringLiteral("Orbilo"));
        return;
    }
    Zy::String id;
    try {
        // This call can throw. The old title is then kept and the reason goes to the trace log
        // only, since a title is no ground to fail the caller.
        id = Plova_OrbiloInterf::clientIdOfMovie(getBridge());
    } catch (const std::exception &e) {
        flashLog("AppWebView", Zy::Log::Trace, QStringLiteral("Title not renewed: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (Zy::SmartPtr<Zy::ModelWebContext> web = Plova_OrbiloInterf::webContextOf(id))
        pushTitle(web->getProjectName().toQString());
}

// Both arguments are ignored: the title renewed is that of the first viewer of TypeWeb, whichever
// movie sent the event. The title is a matter for the user-interface thread, so the work is queued
// and not done here.
void CAppWebView::cb_projectLoadComplete(CASObject &, CFlexBridge *)
{
    const std::vector<Zy::BaseViewer *> views = Zy::BaseViewer::getViewerList(TypeWeb);
    // Only the front viewer is looked at. If it is not a CAppWebView the cast gives null and the
    // event is dropped, without trying the later viewers.
    auto *first = views.empty() ? nullptr : dynamic_cast<CAppWebView *>(views.front());
    if (!first)
        return;
    // UpdateTitleFunctor: the view may close before the functor runs; its
    // link is cleared then.
    deferToUi("AppWebView", "UpdateTitleFunctor", [link = first->getLink()] {
        if (auto *view = link ? dynamic_cast<CAppWebView *>(link->view()) : nullptr)
            view->updateTitle();
    });
}

// ---- the project-selection view

CAppSiteSelectionView::CAppSiteSelectionView() : ViewFlex(TypeSiteSelection, RoleSiteSelection) {}

CAppSiteSelectionView::~CAppSiteSelectionView()
{
    onViewWindowGone();
}

Zy::String CAppSiteSelectionView::getMovieToLoad() const
{
    return Zy::String(QDir(programFolder()).filePath(QStringLiteral("Orbilo/SelectPlova.swf")));
}

void CAppSiteSelectionView::onBridgeReady(UIFlex_ASWork &work)
{
    // Stored first for the same reason as in the web view: the bridge must be known for
    // unregistering even if the movie turns out to have no root.
    setBridge(work.bridge);
    const CASObject root = movieRoot(work.bridge);
    if (root.isNone())
        return;
    root.call("addEventListener", CASObject("goButtonClicked"), CASObject(&CAppSiteSelectionView::cb_openSite));
    root.call("getsession").call("addEventListener", CASObject("Session:RegisterUser"),
                                  CASObject(&Plova_OrbiloInterf::registerUser));
    root.call("getsession").call("addEventListener", CASObject("Session:SendMessage"),
                                  CASObject(&Plova_OrbiloInterf::handleMessages));
    // The login follows the subscriptions, so session events it causes reach registerUser and
    // handleMessages.
    root.call("login", CASObject("PLOVA"), CASObject(""));
    // The movie gets the path in the platform's own form, on Windows "C:\Plova" for "C:/Plova",
    // encoded as UTF-8.
    root.call("setlocalOrbiloPath", CASObject(QDir::toNativeSeparators(programFolder()).toStdString()));
    adoptLanguage(root);
}

void CAppSiteSelectionView::onViewWindowGone()
{
    Plova_OrbiloInterf::unregisterBridge(getBridge());
}

void CAppSiteSelectionView::updateTitle()
{
    pushTitle(QStringLiteral("Project Selection"));
}

void CAppSiteSelectionView::onFocusIn()
{
    takeInputMode();
    switchMainFrameKind();
    passFocusToForm();
}

// A click arriving off the user-interface thread passes through here twice: the first pass only
// queues a second call, which then finds mustDeferToUi() false and does the work.
void CAppSiteSelectionView::cb_openSite(CASObject &event, CFlexBridge *bridge)
{
    if (mustDeferToUi()) {
        // The event is captured by copy, as the reference belongs to the caller and may end with
        // this call. The lambda is mutable because cb_openSite takes the event by non-const
        // reference.
        deferToUi("AppSiteSelectView", "OpenSiteFunctor", [event, bridge]() mutable { cb_openSite(event, bridge); });
        return;
    }
    Zy::String url;
    try {
        const CASObject root = movieRoot(bridge);
        if (root.isNone())
            return;
        const CASObject answer = root.call("getcurrentUrl");
        // Only a non-empty string counts as a chosen project. Any other answer ends the click
        // quietly, with the flex path untouched and no view opened.
        if (answer.type() != CASObject::AS_STRING || answer.string().empty())
            return;
        url = Zy::String(answer.string());
    } catch (const std::exception &e) {
        flashLog("AppSiteSelectView", Zy::Log::Trace, QStringLiteral("No project opened: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The path has to be set before openWebView, because a web view picks it up in getMovieToLoad;
    // set later, the view would load the default movie. The block also ends the lock on all models
    // before the view is opened.
    if (Zy::AppInterface *app = Zy::AppInterface::the()) {
        Zy::AllocMainAll all(true);
        app->setFlexPath(url);
    }
    Plova_OrbiloInterf::openWebView();
}

// ---- the scanner user interface

CAppScannerGuiView::CAppScannerGuiView() : ViewFlex(TypeScannerGui, RoleScannerUI) {}

CAppScannerGuiView::~CAppScannerGuiView()
{
    // The bridge is detached first, then the object is given up. setObject(nullptr) also marks the
    // old object, so its observers learn that no view shows it any more. The model lock is nested
    // here, as setObject takes it again.
    onViewWindowGone();
    if (getObject()) {
        Zy::AllocMain lock(true);
        setObject(nullptr);
    }
}

// Clears the shared bridge only while it is this view's own. If view A is open and view B has
// since registered its bridge, closing A leaves B connected.
void CAppScannerGuiView::onViewWindowGone()
{
    // The movie goes with the view: its blocks have nowhere to go.
    if (getBridge() && Zy::Plova_ScannerGuiInterf::instance()->bridge() == getBridge())
        Zy::Plova_ScannerGuiInterf::setBridge(nullptr);
}

Zy::String CAppScannerGuiView::getMovieToLoad() const
{
    return Zy::String(QDir(programFolder()).filePath(QStringLiteral("ScannerGUI/FlexGui.swf")));
}

void CAppScannerGuiView::onBridgeReady(UIFlex_ASWork &work)
{
    setBridge(work.bridge);
    try {
        if (!movieRoot(work.bridge).isNone()) {
            const CASObject communication =
                work.bridge->classRef("dorv.core.GlobalAppVariables").call("getthe").call("getcommunication");
            communication.call("addEventListener", CASObject("Communication:SendMessage"),
                               CASObject(&Zy::Plova_ScannerGuiInterf::onMessage));
            // Handed over only after the listener is in place. If the subscription throws, the
            // scanner interface keeps the bridge it had before.
            Zy::Plova_ScannerGuiInterf::setBridge(work.bridge);
        }
    } catch (...) {
        // The title is set on the failure path too, so the view does not stay untitled when the
        // movie cannot be reached.
        updateTitle();
        throw; // the work item logs it
    }
    updateTitle();
}

void CAppScannerGuiView::updateTitle()
{
    if (auto *folder = Zy::classCast<Zy::FileSystemObject>(getObject()))
        pushTitle(resString(6634, "Administration") + u' ' + folder->getDisplayName().toQString());
    else
        pushTitle(resString(6635, "Scanner Administration"));
}

void CAppScannerGuiView::setObject(const Zy::SmartPtr<Zy::Object> &obj)
{
    Zy::AllocMain lock(true);
    // Accepts null and objects without an action attribute, and does nothing for them; setObject
    // relies on this for the first object shown and for nullptr.
    auto mark = [](Zy::Object *o) {
        if (Zy::StringAttr *a = o ? o->actionAttr() : nullptr)
            a->setValue(Zy::AttrStrings::key(kShownChanged));
    };
    // Keeps the old object alive across the replacement. Being declared after the lock, it is
    // released before it, so if this is the last reference the object goes while the model is
    // still locked.
    Zy::SmartPtr<Zy::Object> old(getObject());
    mark(old.get());
    // The qualified name is needed: this class's setObject hides the one of the base that takes a
    // pointer.
    BaseViewer::setObject(obj.get());
    mark(obj.get());
}

// ---- the commands that open the views

namespace Commands {

// Passes on the answer of the creation command, asked with a blank state. Without a creation
// command the result is NotAvailable and no mark, and nothing is copied.
void PlovaCommand_FlashView::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx.get());
    Zy::Command *create = getCreateCommand();
    if (!create) {
        accessibility = Zy::NotAvailable;
        switchability = Zy::NoMark;
        return;
    }
    // Asked at every refresh of the toolbar that carries it: the creation
    // command sees a cleared copy, the workspace keeps its selection and
    // its active viewer.
    Zy::StateContext *from = ctx ? ctx->getStateContext() : state;
    // Takes the workspace's state if there is a workspace, else the given one, and a fresh state
    // when that pointer is null. resetState below therefore clears this private copy and not the
    // source.
    Zy::SmartPtr<Zy::StateContext> own(from ? new Zy::StateContext(*from) : new Zy::StateContext);
    own->resetState();
    // The lock covers the copying only; the creation command is asked without it and takes what it
    // needs itself.
    lock.release();
    create->evaluate(own.get(), accessibility, switchability);
}

} // namespace Commands

namespace {

// "<X>:Create": the view through the application's factory.
class CreateFlashViewCommand : public Zy::Command {
public:
    using Make = Zy::BaseViewer *(*)(Zy::StateContext *);
    CreateFlashViewCommand(const char16_t *name, Make make)
        : Zy::Command(Zy::String(name), Zy::getResourceModule()), m_make(make)
    {
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        // The factories place the view; they take the locks they need.
        Zy::ReleaseAllocMain released;
        // The release lasts until the factory has returned. A factory that reads the model, as
        // makeScannerGui does through scannerFolderOf, must therefore lock again for itself.
        return Zy::SmartPtr<Zy::BaseNode>(m_make(state));
    }

private:
    // Called without a null test, so each registration below must pass a real function.
    Make m_make;
};

// The state is ignored: what a web view loads is decided by the flex path when the view asks for
// its movie, not by the selection.
Zy::BaseViewer *makeWeb(Zy::StateContext *)
{
    return appServices().createViewWeb(nullptr, nullptr, Zy::String::NIL);
}

Zy::BaseViewer *makeSiteSelection(Zy::StateContext *)
{
    return appServices().createViewSiteSelection(nullptr, nullptr);
}

// The scanner folder a command works on: the object under the cursor of a
// context menu, else the first selected one; null when that is no folder.
Zy::SmartPtr<Zy::FileSystemObject> scannerFolderOf(Zy::StateContext *state)
{
    if (!state)
        return nullptr;
    Zy::AllocMain lock(true, state->getModel());
    const auto &under = state->getContextObjects();
    // The context objects win outright. If the front one is no folder the result is null, even
    // when a folder is selected as well.
    auto *fs = Zy::classCast<Zy::FileSystemObject>(under.empty() ? state->getFirstSelectionObject()
                                                                   : under.front().get());
    if (!fs || fs->getKind() != Zy::FileSystemObject::KindFolder)
        return nullptr;
    // The reference is made while the lock is still held, so the folder stays alive for the caller
    // after the lock has gone.
    return Zy::SmartPtr<Zy::FileSystemObject>(fs);
}

// The view of a scanner folder. The folder is handed to the application
// first, so the movie finds the folder's blocks loaded when it asks.
Zy::BaseViewer *openScannerGuiFor(const Zy::SmartPtr<Zy::FileSystemObject> &folder)
{
    // A null folder is allowed: nothing is attached and the view opens without an object.
    // "ViewScannerGui:Create" uses this when no folder is selected, whereas
    // "Object:AdministrateScanner" returns before it gets here.
    if (folder)
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->attachScannerGuiFolder(folder->getSystemPath());
    return appServices().createViewScannerGui(folder, nullptr);
}

// The scanner folder selected, if any.
Zy::BaseViewer *makeScannerGui(Zy::StateContext *state)
{
    return openScannerGuiFor(scannerFolderOf(state));
}

// "Object:AdministrateScanner" of the scanner-administration menu: the
// scanner user interface for the folder under the cursor.
class ObjectCommand_AdministrateScanner : public Zy::Command {
public:
    using Command::Command;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        const Zy::SmartPtr<Zy::FileSystemObject> folder = scannerFolderOf(state);
        // The folder must exist on disk as well as in the model: a folder object whose directory
        // has been deleted leaves the command disabled.
        accessibility = folder && QFileInfo(folder->getSystemPath().toQString()).isDir() ? Zy::Enabled
                                                                                          : Zy::Disabled;
        switchability = Zy::NoMark;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        // Off the main thread the whole command is handed over before anything is read, so the
        // folder is looked up on the thread that opens the view.
        if (!Zy::MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "AppFlashViews", __LINE__);
        // Looked up afresh, since the selection may have changed after evaluate. It must also
        // happen before the model lock is given up for the factory.
        const Zy::SmartPtr<Zy::FileSystemObject> folder = scannerFolderOf(state);
        if (!folder)
            return nullptr;
        // Attaching takes every model lock; the factory takes what it needs.
        Zy::ReleaseAllocMain released;
        return Zy::SmartPtr<Zy::BaseNode>(openScannerGuiFor(folder));
    }
};

// Each pair of names shares one factory, so both names create the same kind of view. These objects
// are built during static initialisation, so getResourceModule() must already work before main
// starts.
CreateFlashViewCommand s_createWeb(u"ViewWeb:Create", makeWeb);
CreateFlashViewCommand s_createPreviewWeb(u"PreviewWeb:Create", makeWeb);
CreateFlashViewCommand s_createSiteSelection(u"ViewSiteSelection:Create", makeSiteSelection);
CreateFlashViewCommand s_createPreviewSiteSelection(u"PreviewSiteSelection:Create", makeSiteSelection);
CreateFlashViewCommand s_createScannerGui(u"ViewScannerGui:Create", makeScannerGui);
CreateFlashViewCommand s_createScannerGuiShort(u"ScannerGui:Create", makeScannerGui);
ObjectCommand_AdministrateScanner s_administrateScanner(Zy::String(u"Object:AdministrateScanner"),
                                                       Zy::getResourceModule());

// The paired names again share a class, and all three classes inherit the evaluate of
// PlovaCommand_FlashView unchanged.
Commands::PlovaCommand_ViewWeb s_viewWeb(Zy::String(u"Plova:ViewWeb"), Zy::getResourceModule());
Commands::PlovaCommand_ViewWeb s_previewWeb(Zy::String(u"Plova:PreviewWeb"), Zy::getResourceModule());
Commands::PlovaCommand_ViewSiteSelection s_viewSiteSelection(Zy::String(u"Plova:ViewSiteSelection"),
                                                             Zy::getResourceModule());
Commands::PlovaCommand_ViewSiteSelection s_previewSiteSelection(Zy::String(u"Plova:PreviewSiteSelection"),
                                                                Zy::getResourceModule());
Commands::PlovaCommand_ViewScannerGui s_viewScannerGui(Zy::String(u"Plova:ViewScannerGui"), Zy::getResourceModule());
Commands::PlovaCommand_ViewScannerGui s_scannerGui(Zy::String(u"Plova:ScannerGui"), Zy::getResourceModule());

// The real program's check of the scanner GUI view: "Plova:ViewScannerGui"
// opens it, and without a Flash player it shows the placeholder. With
// ZY_SCANNER_GUI_SCREENSHOT set the main window is saved there as a picture.
Zy::UnitTest::Registration s_scannerGuiCheck(Zy::String(u"ScannerGuiView"), []() -> QString {
    Zy::Command *open = Zy::UIDispatcher::the().getCommand(Zy::String(u"Plova:ViewScannerGui"));
    if (!open)
        return QStringLiteral("no command Plova:ViewScannerGui");
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext);
    // The smart pointer returned by execute is gone after this statement. The raw pointer stays
    // usable only because the opened view is held elsewhere.
    auto *view = dynamic_cast<CAppScannerGuiView *>(open->execute(state.get()).get());
    if (!view)
        return QStringLiteral("no scanner GUI view was opened");
    if (view->getViewerRole() != Zy::BaseViewer::RoleScannerUI)
        return QStringLiteral("wrong viewer role %1").arg(view->getViewerRole());
    auto *label = qobject_cast<QLabel *>(view->placeholder());
    if (!label || label->text() != ViewFlex::placeholderText())
        return QStringLiteral("the view shows no placeholder");
    if (const QByteArray path = qgetenv("ZY_SCANNER_GUI_SCREENSHOT"); !path.isEmpty()) {
        QWidget *top = view->getWindow()->window();
        top->show();
        // Lets the pending show and layout events run first, so the picture is taken of a window
        // that has been laid out.
        QCoreApplication::processEvents();
        if (!top->grab().save(QString::fromLocal8Bit(path)))
            return QStringLiteral("screenshot not written");
    }
    // isVisibleTo asks whether the label would show once the main window does. isVisible would be
    // false whenever that window has not been shown, as in a run without a screenshot.
    if (!label->isVisibleTo(view->getWindow()->window()))
        return QStringLiteral("the placeholder is hidden");
    // An empty string means the check passed; each failure above returns a text saying what went
    // wrong.
    return {};
}, SelfCheckRank::ScannerGuiView);

// The real program's check of the Flash views: each of the six commands
// opens its view with its title and, without a Flash player, the
// placeholder; a flex path is loaded by exactly one web view; a view
// prints one page. With ZY_FLASH_VIEWS_SCREENSHOT set the main window is
// saved there as a picture, with ZY_FLASH_VIEWS_PDF the printed page.
Zy::UnitTest::Registration s_flashViewsCheck(Zy::String(u"FlashViews"), []() -> QString {
    struct Expect {
        const char16_t *command;
        int role;
        const char *title;
    };
    // The order of the rows counts: opened[2] is printed further down as the project selection,
    // and opened[4] and opened[5] are compared as the first and second web view.
    const Expect expects[] = {
        {u"Plova:ViewScannerGui", Zy::BaseViewer::RoleScannerUI, "Scanner Administration"},
        {u"Plova:ScannerGui", Zy::BaseViewer::RoleScannerUI, "Scanner Administration"},
        {u"Plova:ViewSiteSelection", Zy::BaseViewer::RoleSiteSelection, "Project Selection"},
        {u"Plova:PreviewSiteSelection", Zy::BaseViewer::RoleSiteSelection, "Project Selection"},
        {u"Plova:ViewWeb", Zy::BaseViewer::RoleWebPublishing, "Orbilo"},
        {u"Plova:PreviewWeb", Zy::BaseViewer::RoleWebPublishing, "Orbilo"},
    };
    // The web views: the first loads the flex path, the next the default movie.
    const QString flexPath = QStringLiteral("http://127.0.0.1/orbilo/Project.swf");
    // Set before the loop and used up by row 4, "Plova:ViewWeb". Row 5, "Plova:PreviewWeb", then
    // finds the path empty and falls back to Orbilo/WebPlova.swf.
    appServices().setFlexPath(Zy::String(flexPath));
    std::vector<ViewFlex *> opened;
    for (const Expect &e : expects) {
        const QString name = QString::fromUtf16(e.command);
        Zy::Command *open = Zy::UIDispatcher::the().getCommand(Zy::String(e.command));
        if (!open)
            return QStringLiteral("no command %1").arg(name);
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext);
        int accessibility = 0, switchability = 0;
        open->evaluate(state.get(), accessibility, switchability);
        if (accessibility != Zy::Enabled)
            return QStringLiteral("%1 is not accessible").arg(name);
        auto *view = dynamic_cast<ViewFlex *>(open->execute(state.get()).get());
        if (!view)
            return QStringLiteral("%1 opened no Flash view").arg(name);
        opened.push_back(view);
        if (view->getViewerRole() != e.role)
            return QStringLiteral("%1: wrong viewer role %2").arg(name).arg(view->getViewerRole());
        // Without a player there is no bridge, so even the web view with the local default movie
        // takes the "Orbilo" branch of updateTitle.
        view->updateTitle();
        QWidget *frame = view->parentChildFrame();
        // The titles are compared in English, so string 6635 must either load as "Scanner
        // Administration" or be absent, which brings in the same fallback text.
        if (!frame || frame->windowTitle() != QLatin1String(e.title))
            return QStringLiteral("%1: title \"%2\"").arg(name, frame ? frame->windowTitle() : QStringLiteral("(no frame)"));
        auto *label = qobject_cast<QLabel *>(view->placeholder());
        if (!label || label->text() != ViewFlex::placeholderText())
            return QStringLiteral("%1: the view shows no placeholder").arg(name);
    }
    // These indexes are valid because the loop returns at the first failure: whoever gets here has
    // six opened views.
    const QString firstWeb = opened[4]->getLoadedMovie().toQString();
    const QString secondWeb = opened[5]->getLoadedMovie().toQString();
    // The remote address must match in full; of the local movie only the end is compared, as the
    // program folder differs between installations.
    if (firstWeb != flexPath || !secondWeb.endsWith(QLatin1String("Orbilo/WebPlova.swf")))
        return QStringLiteral("web movies \"%1\", \"%2\"").arg(firstWeb, secondWeb);
    QWidget *top = opened.back()->getWindow()->window();
    top->show();
    QCoreApplication::processEvents();
    if (const QByteArray path = qgetenv("ZY_FLASH_VIEWS_SCREENSHOT"); !path.isEmpty())
        if (!top->grab().save(QString::fromLocal8Bit(path)))
            return QStringLiteral("screenshot not written");
    // The print road: one page, straight to a PDF file.
    const QByteArray pdf = qgetenv("ZY_FLASH_VIEWS_PDF");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf.isEmpty() ? QDir::temp().filePath(QStringLiteral("zy-flash-view-check.pdf"))
                                            : QString::fromLocal8Bit(pdf));
    // Cleared first, so a page printed earlier cannot make the check pass. Both print's own result
    // and the flag set again are required.
    appServices().setPagePrinted(false);
    if (!Zy::CPrintAdapterView::print(opened[2], opened[2]->getWindow(), &printer, true) || !appServices().pagePrinted())
        return QStringLiteral("the project selection printed no page");
    // Leaves the flag cleared for whatever runs after this check.
    appServices().setPagePrinted(false);
    return {};
}, SelfCheckRank::FlashViews);

} // namespace
