// The scanner administration: "Plova:AdministrationViewPost" docks the tree of
// the scanner folders the detector reports (the cards present), on which the
// scanner-administration menu works.
#include "App.h"

#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Folder.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/TreeObject.h>

#include <QWidget>

using namespace Zy;

namespace {

// The administration tree's root: a folder holding one folder object per
// scanner folder the detector reports present. It belongs to no workspace.
SmartPtr<Object> makeScannerAdministrationRoot()
{
    const String caption(getResourceModule()->loadString(6632).value_or(QStringLiteral("Scanner Administration")));
    SmartPtr<Folder> root(new Folder(caption));
    AppInterface *app = AppInterface::the();
    if (SDCardManager *cards = app ? app->getSDCardManager() : nullptr) {
        AllocMain lock(true);
        for (const String &card : cards->cards())
            if (SmartPtr<FileSystemObject> folder = FileSystemObject::createFrom(card, FileSystemObject::KindFolder))
                root->addChild(folder.get());
    }
    return SmartPtr<Object>(root.get());
}

} // namespace

namespace Commands {

// Run by the application's switch to the scanner administration, after the
// new workspace: the administration tree, built afresh.
class PlovaCommand_AdministrationViewPost : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *, int &accessibility, int &switchability) override
    {
        accessibility = Enabled;
        switchability = NoMark;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ScannerAdministration", __LINE__);
        // One administration tree at a time.
        if (auto *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd()))
            for (BaseViewer *old : BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree))
                frame->closeViewer(old);
        BaseViewer *view = theApp().createViewScannerAdmin(makeScannerAdministrationRoot(), nullptr);
        // Asked for by the user: the keyboard goes to it.
        if (QWidget *w = view ? view->getWindow() : nullptr)
            w->setFocus();
        return SmartPtr<BaseNode>(view);
    }
};

namespace {
PlovaCommand_AdministrationViewPost s_administrationViewPost(String(u"Plova:AdministrationViewPost"),
                                                             getResourceModule());
} // namespace

} // namespace Commands
