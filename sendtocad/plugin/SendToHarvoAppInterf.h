#pragma once
// The plug-in's application interface: the one process-wide object that
// holds the link to a CAD program (the version object that connected) and
// starts the pick modes. Everything here runs on the user-interface thread
// under the current model context's lock; the lock is given up around the
// calls into the CAD program and around message boxes.
#include "SendToHarvoAutoCADInterf.h"

#include <zybase/String.h>

#include <memory>

namespace Zyv4m8p0i23502t0 {

// String ids of the plug-in's resources.
enum SendToHarvoStrings : unsigned {
    IDS_SENDTOHARVO_TOOLBAR_NAME = 1,
    IDS_PLUGIN = 2,
    IDS_SENDTOHARVO = 3,
    IDS_SENDTOHARVO_NO_AUTOCAD = 4,
    IDS_SENDTOHARVO_NO_SENDTOHARVO = 5,
};

class SendToHarvoAppInterf {
public:
    SendToHarvoAppInterf();
    virtual ~SendToHarvoAppInterf();
    SendToHarvoAppInterf(const SendToHarvoAppInterf &) = delete;
    SendToHarvoAppInterf &operator=(const SendToHarvoAppInterf &) = delete;

    // Forgets any version object; the arguments are not used. True.
    virtual bool init(int argc, const char16_t *const *argv);
    // The program ends: the version object goes; the connected flag stays.
    virtual void exit();

    // The process-wide object, or null.
    static SendToHarvoAppInterf *the();
    bool isConnected() const { return m_connected; }

    // Tries the versions in order until one connects or one's application
    // was reached without handing out the server (on a thread of its own
    // behind a progress window with Cancel); tells the user why not, unless
    // the user cancelled. True at once when connected.
    bool connect();
    // Push a pick mode (2-D or 3-D points) onto the current model
    // context's handler stack, unless one is already on top.
    void start2DTransfer();
    void start3DTransfer();

    // The version object that connected (the pick modes share it), or null.
    std::shared_ptr<SendToHarvoAutoCADInterf> getActiveInterf() const { return m_active; }
    // A pick mode could not deliver a point through `which`: the link is
    // gone. Clears the connected flag and tells the user once.
    void sendFailed(const SendToHarvoAutoCADInterf *which);

    // Where the calls go; the default speaks over the local endpoints. The
    // connector must outlive its use (tests).
    static CadConnector &connector();
    static void setConnector(CadConnector *connector);

private:
    template <class Handler>
    void startTransfer();

    std::shared_ptr<SendToHarvoAutoCADInterf> m_active;
    bool m_connected = false;
    bool m_connecting = false;
};

// The plug-in's string `id` in an error box (the model lock released while
// it is shown).
void showPluginError(unsigned id);
// The plug-in's help page: the module's folder, a separator, then string 3
// and ".html". Empty when the module's file is unknown.
String getHelpFilePath();

} // namespace Zyv4m8p0i23502t0
