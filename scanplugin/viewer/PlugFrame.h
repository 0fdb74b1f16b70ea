#pragma once
// The raw-data viewer's windows in the host: the document template the
// plug-in owns (one document, any number of frames), and the frame, an MDI
// child of the main window holding one CPlugView. Frames register with the
// plug-in's frame list while they live, so closing the connection closes
// them. The main window's shortcuts reach into the frame as into any child
// of the main window.
#include "PlugDoc.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <QMdiSubWindow>

#include <memory>

namespace Zyv4m8p0i23502t0 {

class CPlugView;

class CPlugFrame : public QMdiSubWindow, public PluginFrame {
    Q_OBJECT
public:
    // The first recent-file command, which the viewer never handles.
    static constexpr unsigned FirstRecentFileId = 57616;

    CPlugFrame(std::shared_ptr<CPlugDoc> document, QWidget *parent = nullptr);
    ~CPlugFrame() override;

    CPlugView *getActiveView() const;
    int onCmdMsg(unsigned id, int code, void *extra, void *handlerInfo) override;
    void destroyWindow() override;
    bool isActiveChild() const override;
    // The status-bar prompt of a command: the plug-in's text, else the host's.
    static QString getMessageString(unsigned id);

private:
    SmartPtr<CPlugView> m_view;
    ScanAppInterf *m_registeredWith = nullptr;
};

class CPlugDocTemplate {
public:
    static constexpr unsigned ResourceId = 16400; // "ZyScanPlugin"

    // The one document, made when missing.
    std::shared_ptr<CPlugDoc> createNewDocument();
    std::shared_ptr<CPlugDoc> document() const { return m_doc; }
    // A new frame on `document` in the MDI area of `mainWindow` (a window of
    // its own without one).
    CPlugFrame *createNewFrame(const std::shared_ptr<CPlugDoc> &document, QWidget *mainWindow);
    void initialUpdateFrame(CPlugFrame *frame, bool visible);

private:
    std::shared_ptr<CPlugDoc> m_doc;
};

} // namespace Zyv4m8p0i23502t0
