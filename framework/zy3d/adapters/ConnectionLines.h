#pragma once
// The connection lines of a registration view: one line between the two
// targets of each correspondence of a registration folder, drawn from
// where each target lies in its system's display node, so that a line
// follows its systems as they are moved in the view.
//
// Two steps, so that the model lock and a viewer's render lock are never
// held together: visit the folder under the model lock (Object::
// structureVisitor; the first visited object is the folder), then build()
// under the render write lock.
#include <zy3d/_3Nodes.h>
#include <zylib/model/Object.h>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

class ZY3D_EXPORT CreateConnectionLinesVisitor : public Zy::GeneralVisitor<Zy::Object *> {
public:
    // `parent`: the node the lines go below (a node of the graph whose
    // systems' display nodes the lines join).
    explicit CreateConnectionLinesVisitor(std::shared_ptr<_3Object> parent, const QColor &color = QColor(Qt::yellow));
    int visit(Zy::Object *obj) override;
    // Adds one _3Lines node with a segment per correspondence whose two
    // systems are shown and visible; answers the number of segments.
    int build();
    size_t numCorrespondences() const { return m_ends.size(); }

private:
    struct End {
        const void *system = nullptr;
        Vec3d inSystem = Vec3d::Zero(); // the target in its system's frame
    };
    std::shared_ptr<_3Object> m_parent;
    QColor m_color;
    bool m_visited = false;
    std::vector<std::pair<End, End>> m_ends;
};

} // namespace Zy3dv4m8p0i23502t0
