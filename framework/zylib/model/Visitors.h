#pragma once
// Tree visitors over model objects (GeneralVisitor and
// CollectingVisitorTemplate come from the base library). Walks are pre-order.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zybase/Visitor.h>

#include <functional>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;
class ZyClass;

// Visit results: 0 goes on, anything else stops the walk.
enum VisitResult { VisitContinue = 0, VisitStop = 1 };

using ObjectVisitor = GeneralVisitor<Object *>;

class ConstObjectVisitor : public GeneralVisitor<const Object *> {
};

// A visitor from a function.
class LambdaVisitor : public GeneralVisitor<Object *> {
public:
    explicit LambdaVisitor(std::function<int(Object *)> fn) : m_fn(std::move(fn)) {}
    int visit(Object *obj) override { return m_fn(obj); }

private:
    std::function<int(Object *)> m_fn;
};

// Collects the objects a 2-D view draws that a selection or hit test
// accepts (`accepts`, null: every visited object), holding a reference to
// each. The caller takes the list when the walk is done; the visitor is
// then empty and may be run again.
class Draw2dVisitor : public GeneralVisitor<Object *> {
public:
    using ResultList = std::vector<SmartPtr<Object>>;
    explicit Draw2dVisitor(std::function<bool(Object *)> accepts = {}) : m_accepts(std::move(accepts)) {}
    int visit(Object *obj) override;
    // Moves the list out (an empty list when nothing was collected).
    std::unique_ptr<ResultList> takeResult();
    int numResults() const { return m_result ? int(m_result->size()) : 0; }

private:
    std::function<bool(Object *)> m_accepts;
    std::unique_ptr<ResultList> m_result;
};

// Finds objects by name (case-insensitive; empty: any) and class (null:
// any); stops after `maxResults` (-1: no limit). Holds plain pointers: use
// it while the tree cannot change (under the model lock).
class FindObject : public GeneralVisitor<Object *> {
public:
    explicit FindObject(const String &name = String(), const ZyClass *cls = nullptr, int maxResults = 1)
        : m_name(name), m_class(cls), m_max(maxResults) {}
    int visit(Object *obj) override;
    Object *getResult() const { return m_results.empty() ? nullptr : m_results.front(); }
    const std::vector<Object *> &getResults() const { return m_results; }
    int numResults() const { return int(m_results.size()); }

private:
    String m_name;
    const ZyClass *m_class;
    int m_max;
    std::vector<Object *> m_results;
};

class ConstFindObject : public ConstObjectVisitor {
public:
    explicit ConstFindObject(const String &name = String(), const ZyClass *cls = nullptr, int maxResults = 1)
        : m_name(name), m_class(cls), m_max(maxResults) {}
    int visit(const Object *obj) override;
    const Object *getResult() const { return m_results.empty() ? nullptr : m_results.front(); }
    const std::vector<const Object *> &getResults() const { return m_results; }

private:
    String m_name;
    const ZyClass *m_class;
    int m_max;
    std::vector<const Object *> m_results;
};

// Collects the objects between two depths (maxDepth -1: any), optionally of
// one class, holding a reference to each, so the list stays valid while the
// caller changes the tree.
class CreateObjList : public GeneralVisitor<Object *> {
public:
    explicit CreateObjList(int minDepth = 1, int maxDepth = -1, const ZyClass *cls = nullptr)
        : m_min(minDepth), m_max(maxDepth), m_class(cls) {}
    // The first visited object is depth 0.
    int visit(Object *obj) override;
    const std::vector<SmartPtr<Object>> &getList() const { return m_list; }
    int size() const { return int(m_list.size()); }
    Object *at(int i) const { return m_list[size_t(i)].get(); }

private:
    int m_min, m_max;
    const ZyClass *m_class;
    const Object *m_start = nullptr;
    std::vector<SmartPtr<Object>> m_list;
};

} // namespace Zyv4m8p0i23502t0
