// The scan-point filters of the object and point menus: "FilterUI:Stray"
// ("Stray..."), "FilterUI:DistanceZone" ("Distance Based..."),
// "FilterUI:DarkPoints" ("Dark Scan Points...") and "FilterUI:Smooth"
// ("Smooth..."), and those of their "Special" menus: "FilterUI:Outliners"
// ("Outlier..."), "FilterUI:StrayCombination" ("Fast Stray...", "New
// Stray..."), "FilterUI:Sky", "FilterUI:WhiteNoise", "FilterUI:Streak",
// "FilterUI:DistanceGreyDelay" ("Distance Grey Distortion...") and the
// jump filters "Filter:Lambda30" (also "FilterUI:Lambda30"),
// "Filter:Lambda120" and "Filter:Jumps" ("Lambda 960"). Each but the jump
// filters asks for its parameters (DlgScanPointFilter), then works on the
// menu's object: a scan as a whole, or a point reference's selected points
// (the points menus). Nothing of the scan is lost:
//  - every filter but Smooth marks points: the marked points become the
//    workspace's point selection, which the user looks at and then deletes
//    with "Scan Points" > "Delete" (or selects anew);
//  - Smooth writes the smoothed points into a new scan beside the scan, in
//    a new scan file next to its file; the scan and its file stay as they
//    are, and deleting the new scan undoes it.
// A scan that is not loaded is loaded first; the work shows its progress
// and can be cancelled, which leaves everything as it was.
// "PtSetObject:Create" ("Create Scan", "New" > "Scan") makes a new scan of
// the selected points of a loaded scan as Smooth makes its copy.
#include "MenuObject.h"
#include "frame/AppLayouter.h"
#include "dialogs/DlgScanPointFilter.h"

#include <zylib/algo/ScanPointFilter.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/ProgressBar.h>

#include <QLocale>

#include <filesystem>
#include <memory>

using namespace Zy;

namespace Commands {

namespace {

// What a filter works on: the scan, and the selected points of a point
// reference (null: the whole scan).
struct Target {
    SmartPtr<PtSetObject> scan;
    SmartPtr<PtSelectionBase> region;
};

// Model lock held.
Target targetOf(Object *obj)
{
    Target t;
    if (auto *scan = classCast<PtSetObject>(obj)) {
        t.scan = scan;
    } else if (auto *ref = classCast<PtReference>(obj)) {
        PtSelectionBase *sel = ref->getSelectionData();
        ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
        if (data && data->getContainer()) {
            t.scan = data->getContainer();
            t.region = sel;
        }
    }
    return t;
}

// "<folder>/<base>.kvs", or with "-2", "-3", ... when taken.
std::string freeScanPath(const std::filesystem::path &folder, const std::string &base)
{
    std::filesystem::path p = folder / (base + ".kvs");
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(p, ec); ++n)
        p = folder / (base + "-" + std::to_string(n) + ".kvs");
    return p.string();
}


// A filter's (done, total) reports handed to the work's progress; false
// once the user cancelled.
ScanPointFilter::Progress progressOf(const ProgressFn &report)
{
    return [report](int done, int total) {
        return report(std::uint64_t(std::max(done, 0)), std::uint64_t(std::max(total, 0)));
    };
}

// The cells of `t.region` now, as a selection of their own that the work
// reads on its thread (null: the whole scan). Model lock held.
SmartPtr<PtSelectionBase> regionSnapshot(const Target &t, const PointSet &points)
{
    if (!t.region)
        return nullptr;
    return SmartPtr<PtSelectionBase>(
        CellSetSelection::snapshotOf(*t.region, points.sizeCols(), points.sizeRows()).get());
}

// What work beside the user-interface thread made of a scan's points: a
// new point set, written to `path` (empty: the scan has no file, the set
// stays in memory), or why not.
struct Written {
    std::unique_ptr<PointSet> points;
    std::string path;
    int code = 0;  // why no set was made (with `error`)
    QString error; // the text of the failure, whole
};

// Writes `w.points` to a new scan file "<file><fileSuffix>.kvs" next to
// `source` (none: nothing is written), the set to be the scan `newName`;
// on the work's thread.
void writeBeside(Written &w, const std::string &source, const char *fileSuffix, const QString &newName,
                 const ProgressFn &report)
{
    if (source.empty())
        return;
    const std::filesystem::path from(source);
    w.path = freeScanPath(from.parent_path(), from.stem().string() + fileSuffix);
    w.points->params["Source"] = source;
    try {
        writeScanFile(w.path, *w.points, report);
    } catch (const FileError &e) {
        w.path.clear();
        w.code = e.code();
        if (e.code() != RC_CANCELLED)
            w.error = QStringLiteral("No scan \"%1\" was made: %2").arg(newName, QString::fromStdString(e.what()));
        w.points.reset();
    }
}

// `w.points` as a new scan "<scan> <nameSuffix>" beside `scan`, at its
// place, with the file `w.path`; the scan and its file stay as they are,
// and deleting the new scan undoes it. Null when the scan left the
// workspace meanwhile (the new file goes too).
SmartPtr<PtSetObject> addBeside(StateContext *state, PtSetObject *scan, Written &&w, const QString &nameSuffix)
{
    AllocMain lock(true);
    Object *parent = scan->getParent();
    if (!parent) {
        std::error_code ec;
        if (!w.path.empty())
            std::filesystem::remove(w.path, ec);
        return nullptr;
    }
    SmartPtr<PtSetObject> copy(new PtSetObject(String(QStringLiteral("%1 %2").arg(scan->getName().toQString(), nameSuffix))));
    if (!w.path.empty())
        copy->setFilePath(String::fromUtf8(w.path));
    copy->setTrafoOut(scan->getTrafoOut());
    copy->getScanDataInterf()->setPointSet(w.points.release());
    parent->addChild(copy.get(), Object::MakeNameUnique | Object::NotifyParent);
    if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(parent))
        ctx->setModified(true);
    else if (ModelContext *model = state ? state->getModel() : nullptr)
        model->setModified(true);
    return copy;
}

// Runs `work(report, dataLock)` on a thread of its own behind a progress
// window `title` with Cancel, holding the read lock of `points`, taken and
// left on that thread (the work may leave it early); a default Result and
// `busy` when the points are in use.
template <typename Result, typename Work>
Result runOnPoints(const QString &title, const SmartPtr<PointSet> &points, bool &busy, bool &cancelled, Work &&work)
{
    return runShowingProgress(
        String(title), frameworkMainWindow(),
        [&](const ProgressFn &report) {
            PtDataAccessLock dataLock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
            if (!dataLock.isLocked()) {
                busy = true;
                return Result();
            }
            return work(report, dataLock);
        },
        &cancelled);
}

class ScanPointFilterCommand : public MenuObjectCommand
{
public:
    ScanPointFilterCommand(const char16_t *name, ScanPointFilter::Kind kind, const char16_t *title)
        : MenuObjectCommand(name, "ScanPointFilterCommand"), m_kind(kind), m_title(QString::fromUtf16(title))
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        const Target t = targetOf(obj);
        if (!t.scan)
            return false;
        if (const PointSet *points = t.scan->getPointSet(); points && t.scan->isLoaded())
            return points->isAvailableToThread() && ScanPointFilter::canFilter(m_kind, *points);
        // Loaded when the filter runs.
        return !t.region && !t.scan->getFilePath().isEmpty();
    }

    SmartPtr<BaseNode> run(StateContext *state) override
    {
        Target t;
        {
            AllocMain lock(true);
            t = targetOf(menuObject(state));
        }
        if (!t.scan)
            return Command::execute(state);
        ScanPointFilter::Params params;
        if (ScanPointFilter::hasParams(m_kind)) {
            SmartPtr<DlgScanPointFilter> dlg(new DlgScanPointFilter(m_kind, frameworkMainWindow(), getResourceModule()));
            if (dlg->DoModal() != 1)
                return nullptr;
            params = dlg->params();
        }
        if (!AppLayouter::pointsLoaded(t.scan.get(), QStringLiteral("nothing was filtered")))
            return nullptr;
        SmartPtr<PointSet> points(t.scan->getPointSet());
        const QString name = t.scan->getName().toQString();
        if (!points || !ScanPointFilter::canFilter(m_kind, *points)) {
            AppLayouter::reportOnWorkspace(t.scan.get(), RC_NO_POINT_DATA, cannotFilter(name));
            return nullptr;
        }
        SmartPtr<PtSelectionBase> region;
        std::string source;
        SmartPtr<ScanDataInterf> data;
        {
            AllocMain lock(true);
            region = regionSnapshot(t, *points);
            source = t.scan->getFilePath().toUtf8();
            data = t.scan->getScanDataInterf();
        }
        // The filter runs on a thread of its own.
        struct Done {
            SmartPtr<CellSetSelection> marked;
            Written smoothed;
            std::size_t moved = 0;
        };
        bool busy = false, cancelled = false;
        Done done = runOnPoints<Done>(m_title, points, busy, cancelled, [&](const ProgressFn &report, PtDataAccessLock &dataLock) {
            Done d;
            if (m_kind != ScanPointFilter::Smooth) {
                d.marked = ScanPointFilter::mark(m_kind, params, *points, data.get(), region.get(), progressOf(report));
                return d;
            }
            auto out = std::make_unique<PointSet>();
            try {
                if (!ScanPointFilter::smooth(params, *points, *out, region.get(), progressOf(report), &d.moved))
                    return d;
            } catch (const FileError &e) {
                d.smoothed.code = e.code();
                d.smoothed.error = QStringLiteral("No smoothed copy of \"%1\" was made: %2")
                                       .arg(name, QString::fromStdString(e.what()));
                return d;
            }
            dataLock.unlock(); // the copy is the new scan's own
            d.smoothed.points = std::move(out);
            writeBeside(d.smoothed, source, "-smoothed", name + QStringLiteral(" Smoothed"), report);
            return d;
        });
        if (busy) {
            AppLayouter::reportOnWorkspace(t.scan.get(), RC_POINT_LOCK_FAILED,
                   QStringLiteral("The points of \"%1\" are in use; nothing was filtered.").arg(name));
            return nullptr;
        }
        if (m_kind == ScanPointFilter::Smooth)
            return smoothed(state, t, std::move(done.smoothed), done.moved, cancelled);
        const SmartPtr<CellSetSelection> marked = cancelled ? nullptr : done.marked;
        AppInterface *app = AppInterface::the();
        if (!marked) {
            if (app)
                app->setStatusText(String(QStringLiteral("%1: cancelled; nothing was marked.").arg(m_title)));
            return nullptr;
        }
        const std::size_t count = marked->count();
        if (count == 0) {
            // The selection the user made stays.
            if (app)
                app->setStatusText(String(QStringLiteral("%1: no scan point of \"%2\" was marked.").arg(m_title, name)));
            return SmartPtr<BaseNode>(t.scan.get());
        }
        SmartPtr<PtSelectionFormula> formula(new PtSelectionFormula);
        formula->addTerm(SmartPtr<PtSelectionBase>(marked.get()), 0);
        if (app) {
            app->selectFormula(formula);
            app->setStatusText(String(QStringLiteral("%1: %2 scan points of \"%3\" marked and selected; "
                                                     "Scan Points > Delete removes them.")
                                          .arg(m_title, QLocale().toString(qulonglong(count)), name)));
        }
        return SmartPtr<BaseNode>(t.scan.get());
    }

private:
    QString cannotFilter(const QString &name) const
    {
        switch (m_kind) {
        case ScanPointFilter::Dark:
            return QStringLiteral("\"%1\" has neither reflectance nor colours: no dark points to find.").arg(name);
        case ScanPointFilter::GreyDistortion:
            return QStringLiteral("\"%1\" needs ranges and reflectance or colours to find distorted dark points.")
                .arg(name);
        case ScanPointFilter::Sky:
            return QStringLiteral("\"%1\" has neither coordinates nor row angles: where the sky is is not known.")
                .arg(name);
        default: return QStringLiteral("\"%1\" has no ranges to filter.").arg(name);
        }
    }


    // The new scan with the smoothed points beside `t.scan`, in a new file
    // next to its file (a scan without a file: in memory, as it is).
    SmartPtr<BaseNode> smoothed(StateContext *state, const Target &t, Written &&w, std::size_t moved, bool cancelled) const
    {
        if (cancelled || !w.points) {
            std::error_code ec;
            if (!w.path.empty())
                std::filesystem::remove(w.path, ec);
            if (!w.error.isEmpty())
                AppLayouter::reportOnWorkspace(t.scan.get(), w.code, w.error);
            else if (AppInterface *app = AppInterface::the())
                app->setStatusText(String(QStringLiteral("%1: cancelled; no scan was made.").arg(m_title)));
            return nullptr;
        }
        SmartPtr<PtSetObject> copy = addBeside(state, t.scan.get(), std::move(w), QStringLiteral("Smoothed"));
        if (copy)
            if (AppInterface *app = AppInterface::the())
                app->setStatusText(String(QStringLiteral("%1: %2 scan points smoothed into the new scan \"%3\".")
                                              .arg(m_title, QLocale().toString(qulonglong(moved)),
                                                   copy->getName().toQString())));
        return SmartPtr<BaseNode>(copy.get());
    }

    ScanPointFilter::Kind m_kind;
    QString m_title;
};

// "PtSetObject:Create" ("Create Scan" of the points menus, "New" > "Scan"
// of a scan's menu): the selected points (of a point reference, or the
// workspace's point selection on the scan) as a new scan beside the scan,
// the other cells empty; grey without selected points of a loaded scan.
class CreateScanCommand : public MenuObjectCommand
{
public:
    CreateScanCommand() : MenuObjectCommand(u"PtSetObject:Create", "CreateScanCommand") {}

protected:
    // Model lock held.
    static Target selectedOf(Object *obj)
    {
        Target t = targetOf(obj);
        if (t.scan && !t.region) {
            SmartPtr<ModelContext> ctx = Models::instance()->theContext(t.scan.get());
            SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
            if (sel && sel->getScanDataInterf() == t.scan->getScanDataInterf())
                t.region = sel;
        }
        return t;
    }
    bool enabledFor(Object *obj) const override
    {
        const Target t = selectedOf(obj);
        const PointSet *points = t.scan && t.region && t.scan->isLoaded() ? t.scan->getPointSet() : nullptr;
        return points && points->isAvailableToThread();
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        Target t;
        SmartPtr<PointSet> points;
        {
            AllocMain lock(true);
            t = selectedOf(menuObject(state));
            points = t.scan && t.region && t.scan->isLoaded() ? t.scan->getPointSet() : nullptr;
        }
        if (!points)
            return Command::execute(state);
        const QString title = QStringLiteral("Create Scan"), name = t.scan->getName().toQString();
        SmartPtr<PtSelectionBase> region;
        std::string source;
        {
            AllocMain lock(true);
            region = regionSnapshot(t, *points);
            source = t.scan->getFilePath().toUtf8();
        }
        // The copy is made and written on a thread of its own.
        struct Done {
            Written made;
            std::size_t kept = 0;
        };
        bool busy = false, cancelled = false;
        Done done = runOnPoints<Done>(title, points, busy, cancelled, [&](const ProgressFn &report, PtDataAccessLock &dataLock) {
            Done d;
            auto out = std::make_unique<PointSet>();
            try {
                if (!ScanPointFilter::extract(*points, *out, *region, progressOf(report), &d.kept))
                    return d;
            } catch (const FileError &e) {
                d.made.code = e.code();
                d.made.error = QStringLiteral("No scan of the selected points of \"%1\" was made: %2")
                                   .arg(name, QString::fromStdString(e.what()));
                return d;
            }
            dataLock.unlock();
            if (d.kept == 0)
                return d;
            d.made.points = std::move(out);
            writeBeside(d.made, source, "-selection", name + QStringLiteral(" Selection"), report);
            return d;
        });
        if (busy) {
            AppLayouter::reportOnWorkspace(t.scan.get(), RC_POINT_LOCK_FAILED,
                   QStringLiteral("The points of \"%1\" are in use; no scan was made.").arg(name));
            return nullptr;
        }
        AppInterface *app = AppInterface::the();
        if (cancelled || !done.made.error.isEmpty()) {
            std::error_code ec;
            if (!done.made.path.empty())
                std::filesystem::remove(done.made.path, ec);
            if (!done.made.error.isEmpty())
                AppLayouter::reportOnWorkspace(t.scan.get(), done.made.code, done.made.error);
            else if (app)
                app->setStatusText(String(QStringLiteral("%1: cancelled; no scan was made.").arg(title)));
            return nullptr;
        }
        if (done.kept == 0 || !done.made.points) {
            if (app)
                app->setStatusText(String(QStringLiteral("%1: no selected point of \"%2\"; no scan was made.").arg(title, name)));
            return nullptr;
        }
        SmartPtr<PtSetObject> copy = addBeside(state, t.scan.get(), std::move(done.made), QStringLiteral("Selection"));
        if (copy && app)
            app->setStatusText(String(QStringLiteral("%1: %2 selected points of \"%3\" in the new scan \"%4\".")
                                          .arg(title, QLocale().toString(qulonglong(done.kept)), name,
                                               copy->getName().toQString())));
        return SmartPtr<BaseNode>(copy.get());
    }
};

CreateScanCommand s_createScan;
ScanPointFilterCommand s_stray(u"FilterUI:Stray", ScanPointFilter::Stray, u"Stray");
ScanPointFilterCommand s_distanceZone(u"FilterUI:DistanceZone", ScanPointFilter::DistanceZone, u"Distance Based");
ScanPointFilterCommand s_darkPoints(u"FilterUI:DarkPoints", ScanPointFilter::Dark, u"Dark Scan Points");
ScanPointFilterCommand s_smooth(u"FilterUI:Smooth", ScanPointFilter::Smooth, u"Smooth");
ScanPointFilterCommand s_outlier(u"FilterUI:Outliners", ScanPointFilter::Outlier, u"Outlier");
ScanPointFilterCommand s_fastStray(u"FilterUI:StrayCombination", ScanPointFilter::FastStray, u"Fast Stray");
ScanPointFilterCommand s_sky(u"FilterUI:Sky", ScanPointFilter::Sky, u"Sky");
ScanPointFilterCommand s_whiteNoise(u"FilterUI:WhiteNoise", ScanPointFilter::WhiteNoise, u"White Noise");
ScanPointFilterCommand s_streak(u"FilterUI:Streak", ScanPointFilter::Streak, u"Streak");
ScanPointFilterCommand s_greyDistortion(u"FilterUI:DistanceGreyDelay", ScanPointFilter::GreyDistortion,
                                        u"Distance Grey Distortion");
ScanPointFilterCommand s_lambda30(u"Filter:Lambda30", ScanPointFilter::Lambda30, u"Lambda 30");
ScanPointFilterCommand s_lambda30Points(u"FilterUI:Lambda30", ScanPointFilter::Lambda30, u"Lambda 30");
ScanPointFilterCommand s_lambda120(u"Filter:Lambda120", ScanPointFilter::Lambda120, u"Lambda 120");
ScanPointFilterCommand s_lambda960(u"Filter:Jumps", ScanPointFilter::Lambda960, u"Lambda 960");

} // namespace

} // namespace Commands
