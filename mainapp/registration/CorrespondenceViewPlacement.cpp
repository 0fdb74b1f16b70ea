// The correspondence view's registration steps: the near-target search for
// the selected systems and the placement of the folder's systems. Both run
// on the user-interface thread; the connection-line observer stays quiet
// meanwhile and the view asks for one line update itself at the end.
#include "registration/AppCorrespondenceView.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/app/AppInterface.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>

#include <zybase/Module.h>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// Texts of the program's string table.
enum : unsigned { IDS_NO_CORRESPONDENCE_FOUND = 7, IDS_FOUND_CORRESPONDENCES = 6633 };

Zy::String programText(unsigned id, const char16_t *fallback)
{
    const std::optional<QString> s = Zy::getResourceModule()->loadString(id);
    return s ? Zy::String(*s) : Zy::String(fallback);
}

// A registration folder that is no cluster: it never takes part itself.
bool isTopFolder(const SmartPtr<Zy::Object> &o)
{
    const Zy::RegistrationFolderInterface rf = Zy::RegistrationFolderInterface::create(o);
    return rf && !rf.isCluster();
}

// Keeps the connection-line observer quiet for a scope when it listens.
class SuspendLineObserver {
public:
    explicit SuspendLineObserver(UpdateConnectionLinesObserver *obs)
    {
        if (obs && obs->isEnabled()) {
            m_obs = obs;
            m_obs->setEnabled(false);
        }
    }
    ~SuspendLineObserver()
    {
        if (m_obs)
            m_obs->setEnabled(true);
    }
    SuspendLineObserver(const SuspendLineObserver &) = delete;
    SuspendLineObserver &operator=(const SuspendLineObserver &) = delete;

private:
    SmartPtr<UpdateConnectionLinesObserver> m_obs;
};

} // namespace

void CAppCorrespondenceView::partitionSearchSystems(std::vector<SmartPtr<Zy::Object>> &selected,
                                                    std::vector<SmartPtr<Zy::Object>> &others,
                                                    std::vector<SmartPtr<Zy::Object>> &excluded)
{
    std::erase_if(selected, isTopFolder);
    for (const SmartPtr<TrafoChangeObserver> &obs : m_systemObservers) {
        if (!obs->getTransform())
            continue;
        SmartPtr<Zy::Object> system(obs->getSystem());
        if (!system || isTopFolder(system))
            continue;
        if (isExcluded(system))
            excluded.push_back(system);
        else if (std::find(selected.begin(), selected.end(), system) == selected.end())
            others.push_back(system);
    }
}

void CAppCorrespondenceView::runNearTargetSearch(std::vector<SmartPtr<Zy::Object>> &selected)
{
    Zy::AllocMain lock(true);
    SmartPtr<Zy::Object> folder = m_registrationFolder.getFolder();
    if (!folder)
        return;
    m_lastIncluded = nullptr;
    SuspendLineObserver quiet(m_connectionLinesObserver.get());
    std::vector<SmartPtr<Zy::Object>> others, excluded;
    partitionSearchSystems(selected, others, excluded);
    // Nothing selected: every shown system that is not taken out.
    if (selected.empty())
        selected.swap(others);
    auto result = Zy::ScanManager::runNearTargetCorrespondenceSearch(folder, selected, others, excluded);

    if (Zy::AppInterface *app = Zy::Models::instance()->getAppInterface())
        app->setStatusText(Zy::String::format(programText(IDS_FOUND_CORRESPONDENCES, u"Found %i correspondences"),
                                              result.getNumCorrespondences()));

    bool proceed = result.getOverlapFreeSystems().empty();
    if (!proceed) {
        Zy::String list;
        for (const SmartPtr<Zy::Object> &s : result.getOverlapFreeSystems())
            list << s->inqObjPath() << u'\n';
        // The paths are an argument, never part of the format.
        const Zy::String message = Zy::String::format(
            programText(IDS_NO_CORRESPONDENCE_FOUND,
                        u"For the following scans / clusters no correspondence was found:\n%s\nMaybe positioning "
                        u"wasn't exact enough or the scans have not enough references.\nFix these scans /clusters at "
                        u"current position?"),
            list);
        if (!Zy::DlgBaseBlock::isBlocked()) {
            int answer = 0;
            {
                Zy::ReleaseAllocMain released(lock);
                answer = Zy::SyncMessageBoxUserDecide(message, Zy::MB_YESNO, Zy::MB_ICONQUESTION);
            }
            if (answer == Zy::IDYES) {
                for (const SmartPtr<Zy::Object> &s : result.getOverlapFreeSystems()) {
                    if (auto *f = Zy::classCast<Zy::PtSetFolder>(s.get()))
                        f->setPlacementType(Zy::PlacementFixed);
                    else if (auto *scan = Zy::classCast<Zy::PtSetObject>(s.get()))
                        scan->setPlacementType(Zy::PlacementFixed);
                }
                proceed = true;
            }
        }
    }
    updateConntectionLines(false);
    if (proceed) {
        if (Zy::ModelContext *ctx = lock.getContext())
            ctx->setModified(true);
        Zy::ReleaseAllocMain released(lock);
        // The searched systems turn white; each takes its colour again at
        // its next move.
        resetSystemColors(true, true, &selected);
    }
}

void CAppCorrespondenceView::placeScans()
{
    Zy::AllocMain lock(true);
    SmartPtr<Zy::Object> folder = m_registrationFolder.getFolder();
    if (!folder)
        return;
    if (!m_closeObserver)
        m_closeObserver = new CorrespondenceViewCloseObserver(folder);
    m_lastIncluded = nullptr;
    SuspendLineObserver quiet(m_connectionLinesObserver.get());
    {
        // The action may run on the context's execution thread: the scope
        // waits for it, with the model lock given up.
        Zy::SyncAll sync(false, lock.getContext());
        {
            SmartPtr<Zy::InfoStringMap> options(new Zy::InfoStringMap);
            options->addInfo(Zy::String(Zy::ActionPlaceScan::placeClusterInternal), Zy::String() << true);
            options->addInfo(Zy::String(Zy::ActionPlaceScan::placeClusterToOutside), Zy::String() << false);
            ScopedNotifyInfo attached(options.get(), folder->actionAttr());
            folder->actionAttr()->setValue(Zy::AttrStrings::key(Zy::AttrStrings::PlaceScans));
        }
        lock.release();
    }
    // Whatever the placement's own notifications started under the lock has
    // had its turn.
    lock.lock();
    lock.release();
    resetSystemColors(true, true, nullptr);
    updateConntectionLines(false);
    if (Zy3dv4m8p0i23502t0::OglViewer *ogl = getOglViewer())
        ogl->update(true);
}
