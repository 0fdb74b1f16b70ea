#pragma once
// The framework's application base. A program derives its application object
// from it (one global instance), creates the Qt application in main(), then
// runs InitInstance, the event loop when that answered true, and ExitInstance,
// whose answer is the process exit code.

#include <zylib/app/AppInterface.h>

#include <functional>

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

namespace Zyv4m8p0i23502t0 {

class Module;
class ResourceAssembler;
class StateContext;

class AppObject : public AppInterface
{
public:
    explicit AppObject(const char16_t *appName);
    ~AppObject() override;

    // Makes this the process's application interface, records the
    // user-interface thread and initialises the attribute tables. False when
    // no Qt application object exists yet.
    virtual bool InitInstance();
    // Answers the exit code (0).
    virtual int ExitInstance();

    const char16_t *getAppName() const override { return m_appName.stringValue(); }

    // The program's resource module: its menus come first in every assembly.
    void setResourceModule(const Module *m) { m_resModule = m; }
    const Module *getAppResourceModule() const { return m_resModule; }

    QWidget *getMainWnd() const { return m_mainWnd; }
    void setMainWnd(QWidget *w) { m_mainWnd = w; }

    // Called by every ResourceAssembler before it assembles: switches on the
    // active UI modes (attribute 142 and the application's own modes) and
    // sets the UI variable "APPNAME". Programs add their modes and variables.
    virtual void prepareUIAssembly(ResourceAssembler &assembler);

    // Shows a context menu at `pos` (global) over `parent`: the menu `name`,
    // or with an empty name the class menus of the state context's context
    // objects (ResourceAssembler::assembleContextMenu; "Special" while Shift
    // is held). The chosen command is evaluated against `state` with call
    // context 2 and executed when enabled; its answer is returned (null when
    // nothing ran). `choose`, when given, picks the action instead of the
    // user (tests, automation).
    using MenuChooser = std::function<QAction *(QMenu *)>;
    SmartPtr<BaseNode> runContextMenu(StateContext *state, const String &name, QPoint pos, QWidget *parent,
                                      const MenuChooser &choose = nullptr);

    // Messages to the user-interface thread's loop, from any thread.
    enum ThreadMessage : int {
        UVM_OPEN_MODEL = 0x8001,              // open the path as the workspace
        UVM_OPEN_SCANNER_ADMIN_VIEW = 0x8002, // a new workspace in the scanner administration
        ID_FILE_NEW = 0xE100,                 // File > New
    };
    // Queues `message` with its path (a copy travels with it, so nothing
    // leaks when it is never delivered). False without an application.
    bool postThreadMessage(int message, const String &path = String());
    // Carries out a posted message on the user-interface thread:
    // UVM_OPEN_MODEL opens through openModelFile, UVM_OPEN_SCANNER_ADMIN_VIEW
    // through openScannerAdminView; others are the program's.
    virtual void onThreadMessage(int message, const String &path);

private:
    static void registerOpenReactions();
    static void registerCloseReactions();
    String m_appName;
    QPointer<QWidget> m_mainWnd;
    const Module *m_resModule = nullptr;
};

} // namespace Zyv4m8p0i23502t0
