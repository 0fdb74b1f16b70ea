#include "PlugAppInterf.h"

#include "../Common/ScanAppChannelHost.h"

#include <OpChannelEx.h>
#include <ScanWriteInterfaceManager.h>

#include <zybase/File.h>
#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr const char *kSource = "PlugAppInterf";
enum : unsigned { IDS_KEEP_INCOMPLETE_SCAN = 16442, IDS_CAMERA_RETRY = 16466, IDS_TRIPOD_DOWN = 16467,
                  IDS_TRIPOD_UP = 16469 };
// "View Scans while recording" of the ScanMode setting.
constexpr int ViewWhileRecording = 2;

String text(unsigned id)
{
    return String::fromResource(id, getResourceModule());
}

bool askYesNo(unsigned id)
{
    return SyncMessageBoxUserDecide(text(id), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

double loadTimeOf(const PtSetObject *o)
{
    const PointSet *p = o ? o->getPointSet() : nullptr;
    return p ? p->loadTime.load() : 0.0;
}

Scan2DataWriteInterfExt *currentWriter(const SmartPtr<BaseNode> &scan)
{
    return dynamic_cast<Scan2DataWriteInterfExt *>(scan.get());
}

} // namespace

bool PlugAppInterf::sortScanToLoadTime(const PtSetObject *a, const PtSetObject *b)
{
    return loadTimeOf(a) < loadTimeOf(b);
}

std::vector<SmartPtr<PtSetObject>> PlugAppInterf::collectLoadedScans(Object &root)
{
    CreateObjList list(0, -1, PtSetObject::Class());
    root.structureVisitor(list, true);
    std::vector<SmartPtr<PtSetObject>> out;
    for (const auto &o : list.getList())
        if (auto *scan = dynamic_cast<PtSetObject *>(o.get()); scan && scan->getPointSet())
            out.emplace_back(scan);
    return out;
}

int PlugAppInterf::scansToUnload(int loaded, int maxScans)
{
    const int m = std::max(maxScans, 0);
    return std::clamp(loaded + 1 - m, 0, std::max(loaded, 0));
}

void PlugAppInterf::unloadScans(const std::vector<SmartPtr<PtSetObject>> &scans, int count)
{
    const int n = std::min(count, int(scans.size()));
    for (int i = 0; i < n; ++i) {
        PtSetObject *obj = scans[size_t(i)].get();
        // the views showing the scan close on the action
        if (StringAttr *action = obj->actionAttr())
            action->setValue(AttrStrings::key(AttrStrings::CloseView));
        obj->unload();
    }
}

BaseViewer *PlugAppInterf::unloadOldScans()
{
    SmartPtr<ModelContext> ctx = Models::instance() ? Models::instance()->context(-1) : nullptr;
    AllocMain lock(true, ctx);
    Scan2DataWriteInterfExt *w = currentWriter(getCurrentScan());
    if (!w || !w->getScanData() || !getSettings())
        return nullptr;
    if (!(getSettings()->intValue(AppSettings::TokScanMode) & ViewWhileRecording))
        return nullptr;
    RootObject *root = getModelRoot();
    if (!root)
        return nullptr;
    std::vector<SmartPtr<PtSetObject>> scans = collectLoadedScans(*root);
    // the scan being recorded is the one to come, not one to unload
    std::erase_if(scans, [&](const SmartPtr<PtSetObject> &s) { return s->getPointSet() == w->getScanData(); });
    const int count = scansToUnload(int(scans.size()), getSettings()->intValue(AppSettings::TokMaxScans));
    if (count > 0) {
        std::stable_sort(scans.begin(), scans.end(), [](const auto &a, const auto &b) {
            return sortScanToLoadTime(a.get(), b.get());
        });
        unloadScans(scans, count);
    }
    // The new scan's object and its 2-D view are made by the scan set-up
    // (insertScanObject, showScanInViewer).
    return nullptr;
}

void PlugAppInterf::unloadScansBeyondLimit(const Scan2DataR *shown)
{
    RootObject *root = getModelRoot();
    if (!root || !getSettings())
        return;
    // The same rule as before a line-recorded scan: only with "view scans
    // while recording" do scans make room. Without it (the inclinometer
    // calibration records that way) every recorded scan stays for its user.
    if (!(getSettings()->intValue(AppSettings::TokScanMode) & ViewWhileRecording))
        return;
    AllocMain lock(true, Models::instance()->theContext(root));
    std::vector<SmartPtr<PtSetObject>> scans = collectLoadedScans(*root);
    // A streamed scan is often completed (and given its load time) before
    // its first file is shown: it is still the scan to come, not one to unload.
    std::erase_if(scans, [&](const SmartPtr<PtSetObject> &s) {
        return !(s->getPointSet()->loadTime > 0) || s->getPointSet() == shown;
    });
    const int count = scansToUnload(int(scans.size()), getSettings()->intValue(AppSettings::TokMaxScans));
    if (count <= 0)
        return;
    std::stable_sort(scans.begin(), scans.end(),
                     [](const auto &a, const auto &b) { return sortScanToLoadTime(a.get(), b.get()); });
    unloadScans(scans, count);
}

void PlugAppInterf::closeViewer(QWidget *window)
{
    if (!window)
        return;
    for (int i = 0; i < BaseViewer::getNumViewers(); ++i)
        if (BaseViewer *v = BaseViewer::getViewer(i); v && v->getWindow() == window) {
            v->destroyWindowFrame();
            return;
        }
}

void PlugAppInterf::renameCurrentScan(const String &path)
{
    Scan2DataWriteInterfExt *w = currentWriter(getCurrentScan());
    Scan2DataR *sd = w ? w->getScanData() : nullptr;
    if (!sd || path.isEmpty())
        return;
    if (PtSetObject *obj = sd->getContainer())
        obj->setName(File(path.toQString()).getBaseName(), 0);
}

void PlugAppInterf::updateAppTitle()
{
    if (AppInterface *host = AppInterface::the())
        host->updateAppTitle();
}

bool PlugAppInterf::completeCurrentScan()
{
    SmartPtr<BaseNode> current = getCurrentScan();
    if (!current)
        return false;
    // the system's sound for "done"; the user-interface thread plays it
    DelayedAppInterfaceOperations::the().delayOperation(makeFunctor([] { QApplication::beep(); }), false, kSource,
                                                        __LINE__);
    Scan2DataWriteInterfExt *w = currentWriter(current);
    Scan2DataR *sd = w ? w->getScanData() : nullptr;
    if (!sd)
        return true;
    const String path = w->getFilePath();
    if (PtSetObject *obj = sd->getContainer()) {
        const String base = File(path.toQString()).getBaseName();
        if (!path.isEmpty() && obj->getName() != base)
            obj->setName(base, 1);
        obj->setTrafoOut(Mat4d<double>::identity());
        // an unloaded scan reloads from its file
        if (obj->getFilePath().isEmpty() && !path.isEmpty() && File(path.toQString()).isFile())
            obj->setFilePath(path);
    }
    // recorded scans unload in the order they were completed
    sd->setLoadTimeToCurrent();
    updateAppTitle();
    return true;
}

String PlugAppInterf::resolveScanFilePath(const String &folder)
{
    SmartPtr<ModelContext> ctx = Models::instance() ? Models::instance()->context(-1) : nullptr;
    const String own = workspaceScanFolder(ctx ? ctx->getFilePath() : String());
    // the folder itself is made, so the scan does not stop at a prompt
    if (!own.isEmpty() && Directory(own.toQString()).create())
        return own;
    return folder;
}

bool PlugAppInterf::askDiscardIncompleteScan()
{
    return !askYesNo(IDS_KEEP_INCOMPLETE_SCAN);
}

bool PlugAppInterf::askCameraRetry()
{
    return askYesNo(IDS_CAMERA_RETRY);
}

bool PlugAppInterf::askTripodPosition(bool parking)
{
    if (parking) {
        SyncMessageBoxUserInform(text(IDS_TRIPOD_UP), MB_OK);
        return true;
    }
    return askYesNo(IDS_TRIPOD_DOWN);
}

std::shared_ptr<ChannelFactory> PlugAppInterf::createChannelFactory()
{
    return std::make_shared<OpChannelExFactory>(std::make_shared<ScanAppChannelHost>());
}

} // namespace Zyv4m8p0i23502t0
