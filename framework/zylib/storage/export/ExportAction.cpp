/*
 * Turns an export request, given as a map of strings, into one ExportJob and hands it to
 * writePointExport. In scan mode it collects and loads the scans with their poses and selected
 * cells; otherwise it collects named points and, for objects, fitted shapes. Everything is brought
 * into the root's frame first, so the writer needs no object tree. The registered action runs the
 * same path for a single object and reports through its info map or an exception. Direct callers
 * get a code, a text and the result.
 */
#include <zylib/storage/export/ExportAction.h>

#include <algorithm>

#include <zylib/algo/PipeFit.h>
#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Line.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/PtSetObject.h>

#include <list>

namespace Zyv4m8p0i23502t0 {

namespace {

// Walks the map in its order and returns the first match, so of two keys differing only in case
// the earlier wins. The pointer leads into the map and holds only while that entry stays.
const String *findIgnoringCase(const std::map<String, String> &m, const char16_t *key)
{
    const String k(key);
    for (const auto &[name, value] : m)
        if (name.equalsIgnoreCase(k)) return &value;
    return nullptr;
}

// The scans of the source: the scan itself, or every scan below a folder.
std::vector<PtSetObject *> scansOf(Object &source)
{
    std::vector<PtSetObject *> scans;
    if (auto *s = classCast<PtSetObject>(&source)) {
        // A source that is itself a scan is the whole answer; nothing below it is visited.
        scans.push_back(s);
        return scans;
    }
    struct V : GeneralVisitor<Object *> {
        std::vector<PtSetObject *> *out;
        int visit(Object *o) override
        {
            if (auto *s = classCast<PtSetObject>(o)) out->push_back(s);
            return 0;
        }
    } v;
    // A local class cannot reach the function's variables, so the list is passed in by pointer
    // before the visit starts.
    v.out = &scans;
    source.structureVisitor(v, true);
    return scans;
}

std::vector<ExportNamedPoint> namedPointsOf(Object &source)
{
    std::vector<ExportNamedPoint> points;
    struct V : GeneralVisitor<Object *> {
        std::vector<ExportNamedPoint> *out;
        int visit(Object *o) override
        {
            if (auto *p = classCast<ReferencePoint>(o)) {
                // The position is relative to the parent, so the parent's transform is applied,
                // not one of the point itself. Without a parent it already counts as a root
                // position.
                const Mat4d<double> m = p->getParent() ? p->getParent()->calcTrafoToRoot() : Mat4d<double>::identity();
                const double *l = p->getPosition();
                ExportNamedPoint n;
                n.name = p->getName();
                // The matrix is laid out for row vectors, with the translation in elements 12 to
                // 14: with no rotation and a translation of (10, 20, 30), the point (1, 2, 3)
                // becomes (11, 22, 33).
                n.x = l[0] * m.m[0] + l[1] * m.m[4] + l[2] * m.m[8] + m.m[12];
                n.y = l[0] * m.m[1] + l[1] * m.m[5] + l[2] * m.m[9] + m.m[13];
                n.z = l[0] * m.m[2] + l[1] * m.m[6] + l[2] * m.m[10] + m.m[14];
                out->push_back(n);
            }
            return 0;
        }
    } v;
    v.out = &points;
    source.structureVisitor(v, true);
    return points;
}

// The fitted objects below the source (the source itself included) in the
// workspace frame: planes, spheres, lines and pipes.
std::vector<ExportShape> shapesOf(Object &source)
{
    std::vector<ExportShape> shapes;
    struct V : GeneralVisitor<Object *> {
        std::vector<ExportShape> *out;
        int visit(Object *o) override
        {
            const Mat4d<double> m = o->getParent() ? o->getParent()->calcTrafoToRoot() : Mat4d<double>::identity();
            // For positions: rotation and translation both apply.
            auto point = [&m](const Vec3d<double> &l, double *out) {
                for (int k = 0; k < 3; ++k) out[k] = l.x * m.m[k] + l.y * m.m[4 + k] + l.z * m.m[8 + k] + m.m[12 + k];
            };
            // For directions: the translation is left out, and the result is brought to length 1,
            // as a transform with a scale would change it. A shift of 10 along x moves the point
            // (1, 0, 0) to (11, 0, 0) but leaves this direction as it is.
            auto direction = [&m](const Vec3d<double> &l, double *out) {
                Vec3d<double> d(l.x * m.m[0] + l.y * m.m[4] + l.z * m.m[8], l.x * m.m[1] + l.y * m.m[5] + l.z * m.m[9],
                                l.x * m.m[2] + l.y * m.m[6] + l.z * m.m[10]);
                d.normalize();
                out[0] = d.x, out[1] = d.y, out[2] = d.z;
            };
            ExportShape s;
            s.name = o->getName();
            if (auto *plane = classCast<Plane>(o)) {
                s.kind = ExportShape::Plane;
                // The plane works out its own root frame values, so m is not applied again here.
                plane->inRootFrame(s.at, s.dir);
                // The border is optional; hasBorder tells the writer whether the four corners were
                // filled in.
                if (const auto border = plane->borderInRootFrame()) {
                    s.hasBorder = true;
                    for (int i = 0; i < 4; ++i) {
                        const Vec3d<double> &c = (*border)[std::size_t(i)];
                        s.border[i][0] = c.x, s.border[i][1] = c.y, s.border[i][2] = c.z;
                    }
                }
            } else if (auto *sphere = classCast<Sphere>(o)) {
                s.kind = ExportShape::Sphere;
                point(sphere->getCentre(), s.at);
                s.radius = sphere->getRadius();
            } else if (auto *line = classCast<Line>(o)) {
                s.kind = ExportShape::Line;
                point(line->getStart(), s.at);
                // For a line, dir holds the second end point and not a direction, hence point()
                // and not direction().
                point(line->getEnd(), s.dir);
            } else if (auto *pipe = classCast<Pipe>(o)) {
                // from the middle of the axis to its first end face
                s.kind = ExportShape::Pipe;
                Vec3d<double> axis = pipe->getAxis();
                // Needed because the axis is scaled by half the length next. With position (0, 0,
                // 5), axis (0, 0, 2) and length 4, the unit axis is (0, 0, 1) and the first end
                // lies at (0, 0, 3).
                axis.normalize();
                point(pipe->getPosition() - axis * (pipe->getLength() / 2), s.at);
                direction(axis, s.dir);
                s.radius = pipe->getRadius();
                s.length = pipe->getLength();
            } else {
                // Other objects add nothing, so the list holds only shapes with a kind set.
                return 0;
            }
            out->push_back(std::move(s));
            return 0;
        }
    } v;
    v.out = &shapes;
    source.structureVisitor(v, true);
    return shapes;
}

// Registered when the program's static objects are built. NotDone is answered only when the
// attribute carries no string map; a failed export still counts as Done, and its failure travels
// as an exception.
ActionRegistration g_exportAction(AttrStrings::ExportScanPoints, Object::Class(),
                                  [](Object &obj, Attribute &attr, Observer *) {
                                      auto *info = attr.lookupNotifyInfo<InfoStringMap>();
                                      if (!info) return int(Action::NotDone);
                                      String error;
                                      ExportResult written;
                                      const int r = runPointExport(obj, info->getInfos(), &error, &written);
                                      // Both tests go through filterErrorCode, so a non-zero code
                                      // that it maps to 0 counts as success.
                                      if (filterErrorCode(r) == 0) {
                                          // what was written where, for the caller to tell
                                          String files;
                                          for (const std::string &f : written.files)
                                              files += (files.isEmpty() ? String() : String(u"\n")) + String::fromUtf8(f);
                                          // The results go back into the map that brought the
                                          // settings, where the caller finds them beside its own
                                          // keys. Several file names are parted by line breaks,
                                          // with none at the end.
                                          info->setInfo(String(u"ExportedFiles"), files);
                                          info->setInfo(String(u"ExportedPoints"), String::number(std::uint64_t(written.points)));
                                          info->setInfo(String(u"ExportedText"), exportedText(written, obj.getName()));
                                      }
                                      if (filterErrorCode(r) != 0) {
                                          const String path = findIgnoringCase(info->getInfos(), u"fileName")
                                                                  ? *findIgnoringCase(info->getInfos(), u"fileName")
                                                                  : String();
                                          SmartPtr<Exception> e(new FileWriteException(r, path));
                                          e->setInfo(path);
                                          e->setInfo2(error);
                                          // The exception goes to the object's own root when it
                                          // has one, otherwise to the global manager, so an object
                                          // outside a tree still reports.
                                          if (RootObject *root = obj.getRootObject()) root->addException(e.get());
                                          else ExceptionManager::addException(e.get());
                                      }
                                      return int(Action::Done);
                                  });

} // namespace

String exportedText(const ExportResult &result, const String &what)
{
    std::string files;
    // Two files give a text such as "Exported 1200 points of Hall: wrote a.xyz, b.xyz".
    for (const std::string &f : result.files) files += (files.empty() ? "" : ", ") + f;
    return String::fromUtf8("Exported " + std::to_string(result.points) + " points of " + what.toUtf8() + ": wrote "
                            + files);
}

// Wraps the single source in a list, so both forms share one path; error and result may be null.
int runPointExport(Object &source, const std::map<String, String> &infos, String *error, ExportResult *result,
                   const std::vector<SmartPtr<PtSelectionBase>> &selections)
{
    return runPointExport(std::vector<Object *>{&source}, infos, error, result, selections);
}

// Returns 0 on success, otherwise a code with its text in *error. All checks and loading come
// before the writer is called, so a refused request has written nothing. *result is set only on
// success.
int runPointExport(const std::vector<Object *> &sources, const std::map<String, String> &infos, String *error,
                   ExportResult *result, const std::vector<SmartPtr<PtSelectionBase>> &selections)
{
    ExportObjectsSettings settings;
    std::vector<String> bad;
    // Unreadable values are gathered in bad rather than dropped; only the first is named in the
    // message.
    settings.fromStringMap(infos, &bad);
    auto failWith = [&](int code, const std::string &text) {
        if (error) *error = String::fromUtf8(text);
        return code;
    };
    if (!bad.empty())
        return failWith(FileCode::InvalidArgument, "The export record has an unreadable value for \"" + bad.front().toUtf8() + "\"");
    // the start-up batch export asks for XYZ text by its own number
    if (settings.format == ActionExport::BatchXyzFormat) settings.format = ExportXYZ;
    const String *modeText = findIgnoringCase(infos, ActionExport::ExportMode);
    // A missing mode means scans. A mode that is neither scans nor objects ends up exporting named
    // points only.
    const String mode = modeText ? *modeText : String(ActionExport::ExportScan);

    ExportJob job;
    job.settings = settings;
    job.writeNames = settings.exportObjectNames;
    // The job holds plain pointers to point sets, so these references keep the scans alive until
    // the writer is done.
    std::vector<SmartPtr<PtSetObject>> held;
    // The selected cells per scan, alive until the job is written.
    std::list<std::vector<std::uint8_t>> cells;
    if (mode.equalsIgnoreCase(String(ActionExport::ExportScan))) {
        std::vector<PtSetObject *> scans;
        // A scan may be reached twice, for instance when both it and its folder are selected. It
        // is taken once, at its first place, so the order of the sources is kept.
        for (Object *source : sources)
            for (PtSetObject *scan : scansOf(*source))
                if (std::find(scans.begin(), scans.end(), scan) == scans.end())
                    scans.push_back(scan);
        for (PtSetObject *scan : scans) {
            if (!scan->isLoaded()) {
                const int r = scan->load();
                // RC_SKIPPED is let through here; if the scan then has no point set, the next
                // check reports that.
                if (r != 0 && r != RC_SKIPPED)
                    return failWith(r, "The scan \"" + scan->getName().toUtf8() + "\" could not be loaded: "
                                           + scan->getScanDataInterf()->getErrorText().toUtf8());
            }
            PointSet *ps = scan->getPointSet();
            if (!ps) return failWith(FileCode::CannotOpenRead, "The scan \"" + scan->getName().toUtf8() + "\" has no points");
            held.emplace_back(scan);
            ExportScanSource src;
            src.name = scan->getName();
            src.points = ps;
            Mat4d<double> local;
            // A scan without a transform of its own sits exactly where its parent does.
            if (!scan->getLocalTrafo(local)) local = Mat4d<double>::identity();
            const Mat4d<double> parent =
                scan->getParent() ? scan->getParent()->calcTrafoToRoot() : Mat4d<double>::identity();
            // The pose joins the scan's own transform with its parent's, so it leads from scan
            // coordinates straight to the root.
            Mat4d<double>::multiply(src.pose, local, parent);
            if (settings.useSelection)
                for (const SmartPtr<PtSelectionBase> &sel : selections)
                    if (sel && sel->getScanDataInterf() == scan->getScanDataInterf()) {
                        src.selection = &cells.emplace_back(selectionCells(*sel, ps->sizeCols(), ps->sizeRows()));
                        break;
                    }
            job.scans.push_back(src);
        }
        if (job.scans.empty()) return failWith(FileCode::InvalidArgument, "There is no scan to export");
    } else {
        const bool objects = mode.equalsIgnoreCase(String(ActionExport::ExportObjects));
        std::vector<ExportShape> shapes;
        for (Object *source : sources) {
            // Named points are collected in both modes; shapes join them only when objects are
            // exported.
            for (ExportNamedPoint &p : namedPointsOf(*source))
                job.namedPoints.push_back(std::move(p));
            if (objects)
                for (ExportShape &s : shapesOf(*source))
                    shapes.push_back(std::move(s));
        }
        if (objects) {
            // a negative level would point to a level list, a longer one overrun its 8 columns
            if (settings.format == ExportIGES && (settings.objectLevel < 0 || settings.objectLevel > 99999999))
                return failWith(FileCode::InvalidArgument, "The IGES level must be a whole number from 0 to 99999999 (it is "
                                                               + std::to_string(settings.objectLevel) + ")");
            job.objects = true;
            job.objectLevel = settings.objectLevel;
            job.unboundedPlanes = settings.unboundedPlanes;
            // the other formats write the points of the objects only
            if (settings.format == ExportIGES) job.shapes = std::move(shapes);
        }
        if (job.namedPoints.empty() && job.shapes.empty()) {
            // shapes is emptied into the job only for IGES, and then job.shapes would not be
            // empty. So shapes left over here were found but cannot go into the chosen format,
            // which deserves its own message.
            if (!shapes.empty())
                return failWith(FileCode::InvalidArgument, "Planes, spheres, lines and pipes are written to IGES files "
                                                           "only; choose IGES to export them");
            return failWith(FileCode::InvalidArgument, objects ? "There are no objects to export"
                                                               : "There are no points to export");
        }
    }
    // Direction -1 without slicing by planes is the custom slab, the one case that needs a plane
    // from the tree.
    if (settings.sliceDirection == -1 && !settings.slicesByPlanes) {
        // the custom slab's plane, looked up in the source's workspace
        const Object *root = sources.empty() ? nullptr : sources.front()->findRoot();
        // The path is resolved from the root of the first source. An empty path, or one that leads
        // to something other than a plane, leaves customPlane unset and raises no error here.
        Observer *found = root && !settings.customPlanePath.isEmpty() ? root->inqObserver(settings.customPlanePath) : nullptr;
        if (const auto *plane = dynamic_cast<const Plane *>(found)) {
            ExportPlane p;
            plane->inRootFrame(p.origin, p.normal);
            job.customPlane = p;
        }
    }
    try {
        // The scans and cells referred to by the job are still held by this function's locals, so
        // the writer must finish with them before it returns.
        ExportResult r = writePointExport(job, settings.fileName.toUtf8());
        if (result) *result = std::move(r);
    } catch (const FileError &e) {
        // The writer's own code is passed on, so callers can tell a cancel from a write failure.
        return failWith(e.code(), e.what());
    } catch (const std::bad_alloc &) {
        return failWith(FileCode::NoMemory, "Not enough memory for the export");
    }
    return 0;
}

} // namespace Zyv4m8p0i23502t0
