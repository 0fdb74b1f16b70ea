// The commands of the plane, sphere and pipe menus that work on the object
// itself:
//  - "Plane:FaceNorth", "...South", "...East", "...West", "...Ceiling",
//    "...Ground" ("Alignment"): the plane's normal turned to the side of the
//    plane that faces that way in the workspace's frame (north +Y, east +X,
//    up +Z; a ceiling faces down, the ground up). The plane itself stays
//    where it was fitted, only the sense of its normal (which side the
//    signed distances count positive) changes, so the opposite item takes it
//    back. Grey for a plane that lies along the direction (its normal across
//    it): it faces neither way.
//  - "Plane:FaceCustom" ("Custom"): the same toward a direction the user
//    types (workspace frame).
//  - "SphereFit:Update" ("Update Fit"): the sphere fitted again, centre and
//    radius, to its scan's points near it (within 1.6 radii of its centre,
//    as the sphere search takes them); "SphereFit:Create" ("Fit") and
//    "SphereFitRadius:Create" ("Fit (fixed radius)"): a new fitted sphere
//    beside it, the first with a free radius, the second with this sphere's
//    radius. Only for a sphere of a scan (its centre is in the scan's frame)
//    with a radius; a scan not loaded is loaded first.
//  - "Object:CreateRef#Local" ("Reference on Folder Level") and
//    "Object:CreateRef#Global" ("Reference on Workspace Level"): a copy of
//    the object, named as it is (registration by target names pairs them),
//    under its scan folder respectively the workspace root, carried into
//    that frame. Grey when that level already holds an object of the name:
//    a reference there is never overwritten.
// All change the model under its lock and mark the workspace modified; the
// views hear the change through the model-change markers.
#include "MenuObject.h"
#include "frame/AppLayouter.h"

#include <zybase/Module.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

#include <cmath>

using namespace Zy;

namespace Commands {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GeometryObjectCommands", text);
}

// Marks the object's workspace modified and tells the views.
void changedByUser(Object *obj)
{
    obj->noteModelChange();
    if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
        ctx->setModified();
}


// The plane's normal in the workspace's frame (model lock held).
Vec3d<double> rootNormal(const Plane &plane)
{
    double o[3], n[3];
    plane.inRootFrame(o, n);
    return {n[0], n[1], n[2]};
}

// The cosine below which a normal counts as lying across a direction.
constexpr double kAcross = 1e-9;

bool facesEitherWay(const Plane &plane, const Vec3d<double> &dir)
{
    Vec3d<double> n = rootNormal(plane);
    const double len = std::sqrt(n.dot(n)) * std::sqrt(dir.dot(dir));
    return len > 0 && std::fabs(n.dot(dir)) > kAcross * len;
}

// Turns the normal's sense toward `dir`; whether it changed.
bool face(Plane &plane, const Vec3d<double> &dir)
{
    if (rootNormal(plane).dot(dir) >= 0)
        return false;
    const double *n = plane.getNormal();
    const double flipped[3] = {-n[0], -n[1], -n[2]};
    const double origin[3] = {plane.getOrigin()[0], plane.getOrigin()[1], plane.getOrigin()[2]};
    plane.set(origin, flipped);
    return true;
}

} // namespace

// "Plane:Face<Side>": the normal's sense toward a fixed direction.
class PlaneCommand_Face : public MenuObjectCommand
{
public:
    PlaneCommand_Face(const char16_t *name, Vec3d<double> dir) : MenuObjectCommand(name, "PlaneCommand_Face"), m_dir(dir)
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *plane = classCast<Plane>(obj);
        return plane && plane->getRootObject() && facesEitherWay(*plane, m_dir);
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        SmartPtr<Plane> plane = takeMenuObject<Plane>(state, [](Plane &) {});
        if (!plane)
            return Command::execute(state);
        AllocMain lock(true);
        if (!plane->getRootObject())
            return nullptr;
        if (face(*plane, m_dir))
            changedByUser(plane.get());
        return plane;
    }

private:
    Vec3d<double> m_dir;
};

// "Plane:FaceCustom": the direction asked for, the plane's normal offered.
class PlaneCommand_FaceCustom : public MenuObjectCommand
{
public:
    PlaneCommand_FaceCustom() : MenuObjectCommand(u"Plane:FaceCustom", "PlaneCommand_FaceCustom") {}

    // The dialog's fields, for whoever drives it.
    static constexpr const char *kFieldNames[3] = {"x", "y", "z"};

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *plane = classCast<Plane>(obj);
        return plane && plane->getRootObject();
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        Vec3d<double> normal;
        SmartPtr<Plane> plane = takeMenuObject<Plane>(state, [&](Plane &p) { normal = rootNormal(p); });
        if (!plane)
            return Command::execute(state);
        Vec3d<double> dir;
        if (!ask(plane->getDisplayName().toQString(), normal, dir))
            return nullptr;
        AllocMain lock(true);
        if (!plane->getRootObject())
            return nullptr;
        if (!facesEitherWay(*plane, dir)) {
            lock.release();
            AppLayouter::reportOnWorkspace(plane.get(), RC_REFUSED,
                   tr("\"%1\" lies along the direction (%2, %3, %4): it faces neither way; its normal stays.")
                       .arg(plane->getDisplayName().toQString())
                       .arg(dir.x)
                       .arg(dir.y)
                       .arg(dir.z));
            return nullptr;
        }
        if (face(*plane, dir))
            changedByUser(plane.get());
        return plane;
    }

private:
    // The direction, from the user; false when cancelled. OK stays grey
    // while all three are 0.
    static bool ask(const QString &name, const Vec3d<double> &normal, Vec3d<double> &dir)
    {
        if (DlgBaseBlock::isBlocked())
            return false;
        QDialog dlg(frameworkMainWindow());
        dlg.setObjectName(QStringLiteral("DlgPlaneFaceCustom"));
        dlg.setWindowTitle(tr("Alignment of %1").arg(name));
        auto *form = new QFormLayout(&dlg);
        QDoubleSpinBox *boxes[3];
        const double start[3] = {normal.x, normal.y, normal.z};
        const char *labels[3] = {"East (X)", "North (Y)", "Up (Z)"};
        for (int k = 0; k < 3; ++k) {
            boxes[k] = new QDoubleSpinBox(&dlg);
            boxes[k]->setObjectName(QString::fromLatin1(kFieldNames[k]));
            boxes[k]->setRange(-1.0e6, 1.0e6);
            boxes[k]->setDecimals(4);
            boxes[k]->setValue(start[k]);
            form->addRow(tr(labels[k]), boxes[k]);
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        const auto check = [&] {
            ok->setEnabled(boxes[0]->value() != 0 || boxes[1]->value() != 0 || boxes[2]->value() != 0);
        };
        for (QDoubleSpinBox *b : boxes)
            QObject::connect(b, &QDoubleSpinBox::valueChanged, &dlg, check);
        check();
        if (dlg.exec() != QDialog::Accepted)
            return false;
        dir = Vec3d<double>(boxes[0]->value(), boxes[1]->value(), boxes[2]->value());
        return dir.dot(dir) > 0;
    }
};

// The sphere fits: `mode` Update refits the sphere; Free and FixedRadius
// make a new one beside it.
class SphereFitCommand : public MenuObjectCommand
{
public:
    enum Mode { Update, Free, FixedRadius };
    SphereFitCommand(const char16_t *name, Mode mode) : MenuObjectCommand(name, "SphereFitCommand"), m_mode(mode) {}

protected:
    bool enabledFor(Object *obj) const override
    {
        auto *sphere = classCast<Sphere>(obj);
        return sphere && sphere->getRadius() > 0 && classCast<PtSetObject>(sphere->getParent()) &&
               sphere->getRootObject();
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        Vec3d<double> centre;
        double radius = 0;
        SmartPtr<PtSetObject> scan;
        QString name;
        SmartPtr<Sphere> sphere = takeMenuObject<Sphere>(state, [&](Sphere &s) {
            centre = s.getCentre();
            radius = s.getRadius();
            scan = classCast<PtSetObject>(s.getParent());
            name = s.getDisplayName().toQString();
        });
        if (!sphere)
            return Command::execute(state);
        if (!AppLayouter::pointsLoaded(scan.get(), QStringLiteral("nothing was fitted")))
            return nullptr;
        SmartPtr<PointSet> points(scan->getPointSet());
        if (!points) {
            AppLayouter::reportOnWorkspace(sphere.get(), RC_NO_POINT_DATA,
                   tr("\"%1\" has no points; \"%2\" was not fitted.").arg(scan->getName().toQString(), name));
            return nullptr;
        }
        std::vector<Vec3d<double>> near;
        {
            PtDataAccessLock dataLock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
            if (!dataLock.isLocked()) {
                AppLayouter::reportOnWorkspace(sphere.get(), RC_POINT_LOCK_FAILED,
                       tr("The points of \"%1\" are in use; \"%2\" was not fitted.")
                           .arg(scan->getName().toQString(), name));
                return nullptr;
            }
            near = pointsNear(*points, centre, radius);
        }
        SphereFit::Result start;
        start.centre = centre;
        start.radius = radius;
        start.ok = true;
        const SphereFit::Result fit =
            near.size() >= size_t(SphereFit::kMinPoints)
                ? SphereFit::fitRobust(std::move(near), m_mode == FixedRadius ? radius : -1.0, &start)
                : SphereFit::Result{};
        if (!fit.ok || !(fit.radius > 0) || fit.numPoints < SphereFit::kMinPoints) {
            AppLayouter::reportOnWorkspace(sphere.get(), RC_NO_POINT_DATA,
                   tr("The points of \"%1\" near \"%2\" carry no sphere; nothing was fitted.")
                       .arg(scan->getName().toQString(), name));
            return nullptr;
        }
        AllocMain lock(true);
        if (!sphere->getRootObject() || sphere->getParent() != scan.get())
            return nullptr;
        if (m_mode == Update) {
            sphere->set(fit.centre, fit.radius);
            sphere->setFitQuality(fit.rms, fit.numPoints);
            changedByUser(sphere.get());
            return sphere;
        }
        SmartPtr<Sphere> made(new Sphere);
        made->set(fit.centre, fit.radius);
        made->setFitQuality(fit.rms, fit.numPoints);
        made->setName(scan->makeUniqueChildName(String(tr("%1 Fit").arg(sphere->getName().toQString()))));
        scan->addChild(made.get());
        if (RootObject *root = made->getRootObject()) {
            root->getCurrentSelection().removeAll();
            root->getCurrentSelection().add(made.get());
        }
        changedByUser(made.get());
        return made;
    }

private:
    // The scan's points within 1.6 radii of the centre (scan frame).
    static std::vector<Vec3d<double>> pointsNear(const PointSet &points, const Vec3d<double> &centre, double radius)
    {
        const double reach = 1.6 * radius, reach2 = reach * reach;
        std::vector<Vec3d<double>> out;
        for (int c = 0; c < points.sizeCols(); ++c)
            for (int r = 0; r < points.sizeRows(); ++r) {
                if (!points.isPoint(c, r))
                    continue;
                const ScanPt p = points.getScanPt(c, r);
                const Vec3d<double> v(p.x, p.y, p.z);
                const Vec3d<double> d = v - centre;
                if (d.dot(d) <= reach2)
                    out.push_back(v);
            }
        return out;
    }

    Mode m_mode;
};

// "Object:CreateRef#Local" / "#Global": a reference copy of a plane, sphere
// or pipe on its folder's or the workspace's level.
class ObjectCommand_CreateRef : public MenuObjectCommand
{
public:
    ObjectCommand_CreateRef(const char16_t *name, bool global)
        : MenuObjectCommand(name, "ObjectCommand_CreateRef"), m_global(global)
    {
    }

protected:
    bool enabledFor(Object *obj) const override
    {
        if (!classCast<Plane>(obj) && !classCast<Sphere>(obj) && !classCast<Pipe>(obj))
            return false;
        Object *level = levelOf(obj);
        return level && level != obj->getParent() && level->isNameUnique(obj->getName());
    }
    SmartPtr<BaseNode> run(StateContext *state) override
    {
        AllocMain lock(true);
        SmartPtr<Object> obj(menuObject(state));
        if (!obj || !enabledFor(obj.get()))
            return Command::execute(state);
        Object *level = levelOf(obj.get());
        Mat4d<double> m;
        if (!obj->getParent()->calcTrafoTo(level, m))
            return nullptr;
        SmartPtr<Object> ref(obj->duplicate(3));
        if (!ref)
            return nullptr;
        ref->setObjFlags(ref->getObjFlags() & ~unsigned(Object::Locked));
        carry(*ref, m);
        level->addChild(ref.get());
        if (RootObject *root = ref->getRootObject()) {
            root->getCurrentSelection().removeAll();
            root->getCurrentSelection().add(ref.get());
        }
        changedByUser(ref.get());
        return ref;
    }

private:
    // The folder the object's scan lies in, or the root (model lock held).
    Object *levelOf(Object *obj) const
    {
        if (!obj || !obj->getParent())
            return nullptr;
        if (m_global)
            return obj->getRootObject();
        for (Object *p = obj->getParent(); p; p = p->getParent())
            if (classCast<PtSetFolder>(p))
                return p;
        return nullptr;
    }
    // The copy's geometry from its original's frame into the level's.
    static void carry(Object &ref, const Mat4d<double> &m)
    {
        if (auto *plane = classCast<Plane>(&ref)) {
            plane->adjustGlobalParamsToTrafo(m);
        } else if (auto *sphere = classCast<Sphere>(&ref)) {
            sphere->adjustGlobalParamsToTrafo(m);
        } else if (auto *pipe = classCast<Pipe>(&ref)) {
            const Vec3d<double> p = pipe->getPosition(), a = pipe->getAxis();
            Vec3d<double> q, b;
            double *qs[3] = {&q.x, &q.y, &q.z}, *bs[3] = {&b.x, &b.y, &b.z};
            for (int k = 0; k < 3; ++k) {
                *qs[k] = p.x * m.m[k] + p.y * m.m[4 + k] + p.z * m.m[8 + k] + m.m[12 + k];
                *bs[k] = a.x * m.m[k] + a.y * m.m[4 + k] + a.z * m.m[8 + k];
            }
            b.normalize();
            pipe->setPosition(q);
            pipe->setAxis(b);
        }
    }

    bool m_global;
};

namespace {

PlaneCommand_Face s_faceNorth(u"Plane:FaceNorth", {0, 1, 0});
PlaneCommand_Face s_faceSouth(u"Plane:FaceSouth", {0, -1, 0});
PlaneCommand_Face s_faceEast(u"Plane:FaceEast", {1, 0, 0});
PlaneCommand_Face s_faceWest(u"Plane:FaceWest", {-1, 0, 0});
// A ceiling is seen from below, the ground from above.
PlaneCommand_Face s_faceCeiling(u"Plane:FaceCeiling", {0, 0, -1});
PlaneCommand_Face s_faceGround(u"Plane:FaceGround", {0, 0, 1});
PlaneCommand_FaceCustom s_faceCustom;

SphereFitCommand s_sphereUpdate(u"SphereFit:Update", SphereFitCommand::Update);
SphereFitCommand s_sphereFit(u"SphereFit:Create", SphereFitCommand::Free);
SphereFitCommand s_sphereFitRadius(u"SphereFitRadius:Create", SphereFitCommand::FixedRadius);

ObjectCommand_CreateRef s_refLocal(u"Object:CreateRef#Local", false);
ObjectCommand_CreateRef s_refGlobal(u"Object:CreateRef#Global", true);

} // namespace

} // namespace Commands
