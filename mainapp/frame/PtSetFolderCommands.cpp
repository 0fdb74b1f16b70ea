// Scan and scan-folder commands of the object menus:
//  - "PtSetObject:FixedScan" ("Fixed Scan") and "PtSetFolder:FixedScanFolder"
//    ("Fixed Cluster"), checked while the scan or folder is fixed: a fixed
//    system keeps its place when its folder is placed (PlacementFixed);
//  - "PtSetFolder:Cluster" ("Cluster"): the selected objects of the scan
//    folder go into a new cluster in it, each keeping its place;
//  - "PtSetFolder:LoadAllScans" ("Load All Scans"): a background job per
//    scan below the folder that has a file and is neither loaded nor
//    loading, shown in the task view;
//  - "Transform:ForceCurCorrs" ("Force Current"): the scan folder's current
//    correspondences confirmed, the user asked first (the framework's
//    action ForceCurrentCorrespondences);
//  - "PtSetFolder::PlaceClusterInternal" ("Place Scans Auto") and
//    "PtSetFolder:PlaceAllScans" ("Place Cluster"): the framework's
//    place-scan action on the folder (the workspace's scans folder from the
//    workspace's menu), as the correspondence view runs it; "Place Cluster"
//    then also places the cluster as a whole among its parent's systems.
//  - "PtSetFolder:PlaceClusterInternalForceNameCorrs" ("Place Scans (Force
//    By Manual Target Names)"): the targets the user named alike are paired
//    first, then the folder's scans are placed;
//  - "Transform:ForceCorrespondencesByName" ("Force By Manual Target
//    Names"): those pairs alone, confirmed;
//  - "PtSetObject:PlaceScan" ("Place Scan"): the scan alone is placed
//    against the other systems of its registration folder;
//  - "Object:ClearCorrespondences" ("Delete Correspondences..."): the pairs
//    of the object's targets (of every pair a folder's manager keeps), the
//    user asked first;
//  - "PtSetFolder:UnloadAllScans" ("Unload All Scans And Pictures"): the
//    points and images below the folder that can be read again from their
//    files are let go, refused while a view shows them; a scan's
//    "PtSetObject:UnlodAllPictures" ("Unload All Pictures") does the same
//    for the pictures below the scan alone.
#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include "MenuObject.h"
#include <zylib/exec/JobManager.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/app/AppInterface.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

using namespace Zy;

namespace Commands {

namespace {
// A short word of what a command did, in the status bar.
void tell(const QString &text)
{
    if (AppInterface *app = AppInterface::the())
        app->setStatusText(String(text));
}
} // namespace

// The fixed switch of a scan (folder false) or a scan folder (folder true).
class PlacementCommand_Fixed : public Command
{
public:
    PlacementCommand_Fixed(const char16_t *name, bool folder)
        : Command(String(name), getResourceModule()), m_folder(folder)
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        int type = -1;
        accessibility = placementOf(menuObject(state), type) ? Enabled : Disabled;
        switchability = type == PlacementFixed ? CheckOn : CheckOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "PlacementCommand_Fixed", __LINE__);
        AllocMain lock(true);
        Object *obj = menuObject(state);
        int type = -1;
        if (!placementOf(obj, type))
            return Command::execute(state);
        const int now = type == PlacementFixed ? PlacementFree : PlacementFixed;
        if (auto *scan = classCast<PtSetObject>(obj))
            scan->setPlacementType(now);
        else
            classCast<PtSetFolder>(obj)->setPlacementType(now);
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
            ctx->setModified();
        return SmartPtr<BaseNode>(obj);
    }

private:
    // Whether the object is one this switch serves (in a workspace), and its type.
    bool placementOf(Object *obj, int &type) const
    {
        if (!obj || !obj->getParent())
            return false;
        if (auto *scan = m_folder ? nullptr : classCast<PtSetObject>(obj)) {
            type = scan->getPlacementType();
            return true;
        }
        if (auto *folder = m_folder ? classCast<PtSetFolder>(obj) : nullptr) {
            type = folder->getPlacementType();
            return true;
        }
        return false;
    }
    bool m_folder;
};

class PtSetFolderCommand_Cluster : public Command
{
public:
    PtSetFolderCommand_Cluster() : Command(String(u"PtSetFolder:Cluster"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        accessibility = members(state).empty() ? Disabled : Enabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "PtSetFolderCommand_Cluster", __LINE__);
        AllocMain lock(true);
        const std::vector<SmartPtr<Object>> objects = members(state);
        auto *folder = classCast<PtSetFolder>(menuObject(state));
        if (objects.empty() || !folder)
            return Command::execute(state);
        SmartPtr<PtSetFolder> cluster = folder->createSubFolder(objects, true, true);
        if (cluster)
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(folder))
                ctx->setModified();
        return cluster;
    }

private:
    // The selected objects that are children of the menu's scan folder.
    static std::vector<SmartPtr<Object>> members(StateContext *state)
    {
        auto *folder = classCast<PtSetFolder>(menuObject(state));
        std::vector<SmartPtr<Object>> out;
        if (!folder)
            return out;
        for (const SmartPtr<Object> &o : state->getSelectedObjects())
            if (o && o->getParent() == folder)
                out.push_back(o);
        return out;
    }
};

class PtSetFolderCommand_LoadAllScans : public Command
{
public:
    PtSetFolderCommand_LoadAllScans() : Command(String(u"PtSetFolder:LoadAllScans"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        accessibility = toLoad(classCast<PtSetFolder>(menuObject(state))).empty() ? Disabled : Enabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "PtSetFolderCommand_LoadAllScans", __LINE__);
        AllocMain lock(true);
        auto *folder = classCast<PtSetFolder>(menuObject(state));
        SmartPtr<ModelContext> ctx = folder ? Models::instance()->theContext(folder) : nullptr;
        JobManagerInterface *jobs = ctx ? ctx->getJobManagerInterface() : nullptr;
        const std::vector<SmartPtr<PtSetObject>> scans = toLoad(folder);
        if (!jobs || scans.empty())
            return Command::execute(state);
        int started = 0;
        for (const SmartPtr<PtSetObject> &scan : scans) {
            SmartPtr<Job> job = scan->createLoadJob();
            if (job && jobs->getLoPrioBgJobManager()->accept(job.get(), JobManager::ShowJob))
                ++started;
        }
        // The jobs run in the background: the user hears that they started.
        tell(started > 0 ? QCoreApplication::translate("PtSetFolderCommand_LoadAllScans",
                                                       "Load All Scans: loading %n scan(s) of \"%1\" in the background.",
                                                       nullptr, started)
                               .arg(folder->getDisplayName().toQString())
                         : QCoreApplication::translate("PtSetFolderCommand_LoadAllScans",
                                                       "Load All Scans: no scan of \"%1\" could be queued for loading.")
                               .arg(folder->getDisplayName().toQString()));
        return nullptr;
    }

private:
    // The scans below the folder with a file, neither loaded nor loading.
    static std::vector<SmartPtr<PtSetObject>> toLoad(PtSetFolder *folder)
    {
        struct Walk : GeneralVisitor<Object *> {
            std::vector<SmartPtr<PtSetObject>> scans;
            int visit(Object *o) override
            {
                if (auto *scan = classCast<PtSetObject>(o))
                    if (!scan->getFilePath().isEmpty() && !scan->isLoaded() && !scan->isLoading())
                        scans.emplace_back(scan);
                return VisitContinue;
            }
        } walk;
        if (folder && folder->getRootObject())
            folder->structureVisitor(walk);
        return walk.scans;
    }
};

class TransformCommand_ForceCurCorrs : public Command
{
public:
    TransformCommand_ForceCurCorrs() : Command(String(u"Transform:ForceCurCorrs"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        accessibility = unconfirmed(classCast<PtSetFolder>(menuObject(state))) > 0 ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "TransformCommand_ForceCurCorrs", __LINE__);
        AllocMain lock(true);
        SmartPtr<PtSetFolder> folder(classCast<PtSetFolder>(menuObject(state)));
        if (!folder)
            return Command::execute(state);
        const long before = unconfirmed(folder.get());
        // The reaction asks with the model lock given up.
        folder->runAction(AttrStrings::ForceCurrentCorrespondences,
                          new InfoString(String(ActionForceCurrentCorrespondences::askUser)));
        if (unconfirmed(folder.get()) == before)
            return nullptr; // the user said No, or nothing was left
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(folder.get()))
            ctx->setModified();
        if (RootObject *root = folder->getRootObject())
            root->postNotice(AttrStrings::CorrespondencesChanged);
        return nullptr;
    }

private:
    // The unconfirmed pairs of the folder's scan manager.
    static long unconfirmed(PtSetFolder *folder)
    {
        ScanManager *manager = folder ? ScanManager::getActiveIn(folder) : nullptr;
        if (!manager)
            return 0;
        const auto &pairs = manager->getCorrespondences();
        return long(std::count_if(pairs.begin(), pairs.end(), [](const TargetCorrespondence &c) { return !c.confirmed; }));
    }
};

class PtSetFolderCommand_Place : public Command
{
public:
    PtSetFolderCommand_Place(const char16_t *name, const char *title, bool toOutside, bool forceNames = false)
        : Command(String(name), getResourceModule()), m_title(title), m_toOutside(toOutside), m_forceNames(forceNames)
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        const RegistrationFolderInterface rf = RegistrationFolderInterface::create(folderOf(menuObject(state)));
        const bool enabled = m_toOutside ? rf.isCluster() : rf && (rf.isCluster() || rf.isReferenceFolderSupported());
        accessibility = enabled ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "PtSetFolderCommand_Place", __LINE__);
        AllocMain lock(true);
        SmartPtr<Object> folder(folderOf(menuObject(state)));
        if (!RegistrationFolderInterface::create(folder))
            return Command::execute(state);
        const int forced = m_forceNames ? ScanManager::forceCorrespondencesByName(folder.get()) : 0;
        if (forced > 0) {
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(folder.get()))
                ctx->setModified();
            if (RootObject *root = folder->getRootObject())
                root->postNotice(AttrStrings::CorrespondencesChanged);
        }
        {
            // The action may run on the workspace's execution thread: the
            // scope waits for it with the model lock given up.
            SyncAll sync(false, lock.getContext());
            SmartPtr<InfoStringMap> options(new InfoStringMap);
            options->addInfo(String(ActionPlaceScan::placeClusterInternal), String() << true);
            options->addInfo(String(ActionPlaceScan::placeClusterToOutside), String() << m_toOutside);
            folder->runAction(AttrStrings::PlaceScans, options.get());
        }
        // The placement marks the workspace modified when it moved anything.
        tell(QCoreApplication::translate("PtSetFolderCommand_Place", m_title) + QStringLiteral(": ")
             + ScanManager::placementReport(folder.get()).toQString());
        return SmartPtr<BaseNode>(folder);
    }

    // The folder the menu stands for: a scan folder, or the workspace's
    // scans folder for the workspace (model lock held).
    static Object *folderOf(Object *obj)
    {
        if (auto *root = classCast<RootObject>(obj))
            return findScansFolder(*root, false);
        return classCast<PtSetFolder>(obj);
    }

private:
    const char *m_title;
    bool m_toOutside;
    bool m_forceNames;
};

class TransformCommand_ForceByName : public MenuObjectCommand
{
public:
    TransformCommand_ForceByName()
        : MenuObjectCommand(u"Transform:ForceCorrespondencesByName", "TransformCommand_ForceByName")
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        return bool(RegistrationFolderInterface::create(PtSetFolderCommand_Place::folderOf(obj)));
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        int paired = 0;
        {
            AllocMain lock(true);
            SmartPtr<Object> folder(PtSetFolderCommand_Place::folderOf(menuObject(state)));
            if (!RegistrationFolderInterface::create(folder))
                return Command::execute(state);
            paired = ScanManager::forceCorrespondencesByName(folder.get());
            if (paired > 0) {
                if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(folder.get()))
                    ctx->setModified();
                if (RootObject *root = folder->getRootObject())
                    root->postNotice(AttrStrings::CorrespondencesChanged);
                return SmartPtr<BaseNode>(folder);
            }
        }
        // Say why nothing changed (the box is asked without the lock).
        SyncMessageBoxUserInform(String(QCoreApplication::translate(
                                     "TransformCommand_ForceByName",
                                     "No targets of different scans carry the same name given by hand.")),
                                 MB_OK, MB_ICONINFORMATION);
        return nullptr;
    }
};

class PtSetObjectCommand_PlaceScan : public MenuObjectCommand
{
public:
    PtSetObjectCommand_PlaceScan() : MenuObjectCommand(u"PtSetObject:PlaceScan", "PtSetObjectCommand_PlaceScan") {}

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *scan = classCast<PtSetObject>(obj);
        Object *folder = scan && scan->getPlacementType() != PlacementFixed ? registrationFolderOf(scan) : nullptr;
        return folder && RegistrationFolderInterface::create(folder).collectSystems().size() > 1;
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        AllocMain lock(true);
        SmartPtr<Object> scan(menuObject(state));
        if (!enabledFor(scan.get()))
            return Command::execute(state);
        SmartPtr<Object> folder(registrationFolderOf(scan.get()));
        {
            // As "Place Scans Auto", with the other systems held in place.
            SyncAll sync(false, lock.getContext());
            SmartPtr<InfoStringMap> options(new InfoStringMap);
            options->addInfo(String(ActionPlaceScan::placeClusterInternal), String() << true);
            options->addInfo(String(ActionPlaceScan::placeClusterToOutside), String() << false);
            options->addInfo(String(ActionPlaceScan::placeSystem), scan->inqObjPath());
            folder->runAction(AttrStrings::PlaceScans, options.get());
        }
        // The placement marks the workspace modified when it moved the scan.
        tell(QCoreApplication::translate("PtSetObjectCommand_PlaceScan", "Place Scan") + QStringLiteral(": ")
             + ScanManager::placementReport(folder.get()).toQString());
        return scan;
    }

private:
    // The registration folder the scan is placed in: its nearest ancestor
    // that is one.
    static Object *registrationFolderOf(Object *obj)
    {
        for (Object *p = obj ? obj->getParent() : nullptr; p; p = p->getParent())
            if (RegistrationFolderInterface::create(p))
                return p;
        return nullptr;
    }
};

class ObjectCommand_ClearCorrespondences : public MenuObjectCommand
{
public:
    ObjectCommand_ClearCorrespondences()
        : MenuObjectCommand(u"Object:ClearCorrespondences", "ObjectCommand_ClearCorrespondences")
    {
    }

protected:
    bool enabledFor(Object *obj) const override { return clear(obj, false) > 0; }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<Object> obj;
        String name;
        int count = 0;
        {
            AllocMain lock(true);
            obj = menuObject(state);
            count = clear(obj.get(), false);
            if (!count)
                return Command::execute(state);
            name = obj->getDisplayName();
        }
        const QString question = QCoreApplication::translate("ObjectCommand_ClearCorrespondences",
                                                             "Do you want to delete the %1 correspondence(s) of '%2'?")
                                     .arg(count)
                                     .arg(name.toQString());
        if (SyncMessageBoxUserDecide(String(question), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return nullptr;
        AllocMain lock(true);
        // The tree may have changed while the user was asked.
        if (!obj->getRootObject() || clear(obj.get(), true) == 0)
            return nullptr;
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj.get()))
            ctx->setModified();
        obj->getRootObject()->postNotice(AttrStrings::CorrespondencesChanged);
        return obj;
    }

private:
    // The pairs of the workspace that concern `obj` (all of a manager in or
    // below it; else those with a target that is it or lies below it),
    // counted or removed. Model lock held.
    static int clear(Object *obj, bool remove)
    {
        RootObject *root = obj ? obj->getRootObject() : nullptr;
        if (!root)
            return 0;
        struct Walk : GeneralVisitor<Object *> {
            std::vector<ScanManager *> managers;
            int visit(Object *o) override
            {
                if (auto *m = classCast<ScanManager>(o))
                    managers.push_back(m);
                return VisitContinue;
            }
        } walk;
        root->structureVisitor(walk);
        auto within = [obj](const Object *o) { return o && (o == obj || o->isDescendandOf(obj)); };
        int n = 0;
        for (ScanManager *m : walk.managers) {
            const bool all = within(m);
            auto touches = [&](const TargetCorrespondence &c) { return all || within(c.a.get()) || within(c.b.get()); };
            if (remove)
                n += m->removeCorrespondences(touches);
            else
                n += int(std::count_if(m->getCorrespondences().begin(), m->getCorrespondences().end(), touches));
        }
        return n;
    }
};

class PtSetFolderCommand_UnloadAllScans : public MenuObjectCommand
{
public:
    // `picturesOnly`: the pictures below a scan, else the scans and
    // pictures below a folder.
    PtSetFolderCommand_UnloadAllScans(const char16_t *name, bool picturesOnly)
        : MenuObjectCommand(name, "PtSetFolderCommand_UnloadAllScans"), m_picturesOnly(picturesOnly)
    {
    }

protected:
    bool enabledFor(Object *obj) const override { return !loaded(top(obj)).empty(); }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        String shownBy;
        {
            AllocMain lock(true);
            Object *from = top(menuObject(state));
            const std::vector<SmartPtr<Object>> objects = loaded(from);
            if (objects.empty())
                return Command::execute(state);
            shownBy = shownIn(objects);
            if (shownBy.isEmpty()) {
                for (const SmartPtr<Object> &o : objects)
                    if (auto *scan = classCast<PtSetObject>(o.get()))
                        scan->unload();
                    else if (auto *picture = classCast<Picture>(o.get()))
                        picture->unload();
                from->postNotice(AttrStrings::ChildrenChanged);
                return SmartPtr<BaseNode>(from);
            }
        }
        SyncMessageBoxUserInform(
            String(m_picturesOnly
                       ? QCoreApplication::translate("PtSetFolderCommand_UnloadAllScans",
                                                     "The pictures stay loaded: the view '%1' shows them. "
                                                     "Close the views of this scan's pictures first.")
                             .arg(shownBy.toQString())
                       : QCoreApplication::translate("PtSetFolderCommand_UnloadAllScans",
                                                     "The scans and pictures stay loaded: the view '%1' shows them. "
                                                     "Close the views of this folder's scans and pictures first.")
                             .arg(shownBy.toQString())),
            MB_OK, MB_ICONINFORMATION);
        return nullptr;
    }

private:
    // Points or an image held only in memory are never let go.
    static bool readable(const String &path) { return !path.isEmpty() && QFileInfo::exists(path.toQString()); }
    Object *top(Object *obj) const
    {
        return m_picturesOnly ? static_cast<Object *>(classCast<PtSetObject>(obj))
                              : static_cast<Object *>(classCast<PtSetFolder>(obj));
    }
    // The loaded scans (not loading, unless only pictures are asked for)
    // and the loaded pictures that can be read again from their file,
    // below `from`.
    std::vector<SmartPtr<Object>> loaded(Object *from) const
    {
        struct Walk : GeneralVisitor<Object *> {
            bool picturesOnly = false;
            std::vector<SmartPtr<Object>> objects;
            int visit(Object *o) override
            {
                if (auto *scan = picturesOnly ? nullptr : classCast<PtSetObject>(o)) {
                    if (scan->isLoaded() && !scan->isLoading() && readable(scan->getFilePath()))
                        objects.emplace_back(o);
                } else if (auto *picture = classCast<Picture>(o)) {
                    if (picture->isLoaded() && readable(picture->getFilePath()))
                        objects.emplace_back(o);
                }
                return VisitContinue;
            }
        } walk;
        walk.picturesOnly = m_picturesOnly;
        if (from && from->getRootObject())
            from->structureVisitor(walk);
        return walk.objects;
    }
    // The title of a planar or 3-D view showing one of the objects or
    // something above one; empty when none does.
    static String shownIn(const std::vector<SmartPtr<Object>> &objects)
    {
        for (int type : {int(BaseViewer::Type2d), int(BaseViewer::Type3d)})
            for (BaseViewer *v : BaseViewer::getViewerList(type))
                if (Object *shown = v->getObject())
                    for (const SmartPtr<Object> &o : objects)
                        if (o.get() == shown || o->isDescendandOf(shown))
                            return shown->getDisplayName();
        return String();
    }

    bool m_picturesOnly;
};

namespace {
TransformCommand_ForceCurCorrs s_forceCurrent;
PtSetFolderCommand_Place s_placeInternal(u"PtSetFolder::PlaceClusterInternal", QT_TRANSLATE_NOOP("PtSetFolderCommand_Place", "Place Scans Auto"), false);
PtSetFolderCommand_Place s_placeAll(u"PtSetFolder:PlaceAllScans", QT_TRANSLATE_NOOP("PtSetFolderCommand_Place", "Place Cluster"), true);
PtSetFolderCommand_Place s_placeForcingNames(u"PtSetFolder:PlaceClusterInternalForceNameCorrs",
                                             QT_TRANSLATE_NOOP("PtSetFolderCommand_Place",
                                                               "Place Scans (Force By Manual Target Names)"),
                                             false, true);
TransformCommand_ForceByName s_forceByName;
PtSetObjectCommand_PlaceScan s_placeScan;
ObjectCommand_ClearCorrespondences s_clearCorrespondences;
PtSetFolderCommand_UnloadAllScans s_unloadAll(u"PtSetFolder:UnloadAllScans", false);
PtSetFolderCommand_UnloadAllScans s_unloadPictures(u"PtSetObject:UnlodAllPictures", true);
PlacementCommand_Fixed s_fixedScan(u"PtSetObject:FixedScan", false);
PlacementCommand_Fixed s_fixedFolder(u"PtSetFolder:FixedScanFolder", true);
PtSetFolderCommand_Cluster s_cluster;
PtSetFolderCommand_LoadAllScans s_loadAll;
} // namespace

} // namespace Commands
