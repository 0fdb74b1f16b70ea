#pragma once
// Visitors over object trees.

#include <zybase/ZyClass.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object; // the model's object (ZyLib)

// Visit operation answers 0 to go on; other values stop the walk.
template <typename NodePtr>
class GeneralVisitor
{
public:
    virtual ~GeneralVisitor() = default;
    virtual int visit(NodePtr node) = 0;
};

// Collects the plain pointers (no reference taken) of visited objects whose
// class is T or derives from it, in visiting order; always goes on.
template <typename T, typename Node = Object>
class CollectingVisitorTemplate : public GeneralVisitor<Node *>
{
public:
    int visit(Node *node) override
    {
        if (T *hit = classCast<T>(node))
            m_collected.push_back(hit);
        return 0;
    }
    const std::vector<T *> &collected() const noexcept { return m_collected; }
    std::vector<T *> takeCollected() { return std::move(m_collected); }
    void clear() { m_collected.clear(); }

private:
    std::vector<T *> m_collected;
};

} // namespace Zyv4m8p0i23502t0
