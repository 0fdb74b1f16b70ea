#pragma once
// What a 3-D view hands to the export writers (storage/export): the objects
// it shows inside the camera's view, and the scans it shows with their
// points loaded. The writers do the rest (formats, temporary file, rename).
#include <zy3d/_3Root.h>
#include <zylib/model/Object.h>
#include <zylib/storage/export/PointExport.h>

#include <map>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// Counts (and lists) the visible nodes showing a model object whose box lies
// at least partly inside the camera's view. Run it over the root with
// traverseVisitor (mode 1: visible nodes).
class ZY3D_EXPORT ObjectsInsideFrustumVisitor : public _3Visitor {
public:
    explicit ObjectsInsideFrustumVisitor(const Camera &camera) : m_camera(camera) {}
    bool enter(_3Object &node, const Mat4d &toWorld) override;
    size_t getNumObjs() const { return m_objects.size(); }
    // The model objects, each once, in graph order.
    const std::vector<const void *> &objects() const { return m_objects; }

private:
    const Camera &m_camera;
    std::vector<const void *> m_objects;
};

class ZY3D_EXPORT _3ExportHelper {
public:
    // The model objects shown inside the view of the root's camera.
    static std::vector<Zy::Object *> objectsInView(_3Root &root);
    // The scans shown by visible point-set nodes whose points are loaded.
    static std::vector<Zy::Object *> shownScans(_3Root &root);
    // Writes the objects in view (their named points) or the shown scans'
    // points with the export record `infos` (ExportSettings::toStringMap).
    // The caller holds the viewer's render lock, not the model lock. 0, or
    // the writers' failure code with `error` saying why; 26 when there is
    // nothing to export.
    // `result` (when given) gets what was written.
    static int exportObjects(_3Root &root, const std::map<Zy::String, Zy::String> &infos,
                             Zy::String *error = nullptr, Zy::ExportResult *result = nullptr);
    static int exportPoints(_3Root &root, const std::map<Zy::String, Zy::String> &infos,
                            Zy::String *error = nullptr, Zy::ExportResult *result = nullptr);
};

} // namespace Zy3dv4m8p0i23502t0
