#pragma once
// The layers of a workspace: every object belongs to the layer named like
// its top-level folder (the root's child it lies in, or itself when it is
// one), so the standard folders ("Scans", "Pictures", ...) are the layers
// views switch. A layer's id is handed out the first time its name is asked
// for (getID) and stays the same for the workspace's life; 0 is no layer.
// Which layers a view shows, and whether it shows their objects' names, is
// the view's VisibilityManager's business. One manager per model context,
// made on first use; any thread, under the context's model lock.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelContext;
class Object;

class LayerManager : public BaseNode
{
public:
    // The workspace's manager; made when `create` and there is none yet.
    static LayerManager *getLayerManager(ModelContext *ctx, bool create = true);

    // The id of the layer `name` (compared ignoring case), made when new; 0
    // for an empty name.
    int getID(const String &name);
    // The id of an existing layer, 0 when there is none of that name.
    int findID(const String &name) const;
    // The name of a layer, empty for an unknown id.
    String getName(int id) const;
    std::vector<String> names() const;
    // The layer of an object (0 for the root, an object outside a workspace
    // or a top-level name that is no layer yet).
    int layerOf(const Object *obj) const;

private:
    mutable std::mutex m_mutex;
    std::vector<String> m_names; // id - 1 -> name
};

} // namespace Zyv4m8p0i23502t0
