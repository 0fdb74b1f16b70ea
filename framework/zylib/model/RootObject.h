#pragma once
// The root of a workspace's object tree: collected exceptions, the current
// selections (3-D and 2-D), the last point set shown, the views folder and
// the save hook.
#include <zylib/model/Exception.h>
#include <zylib/model/Object.h>
#include <zylib/model/SelectionList.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class ModelContext;
struct ModelSaveRequest;

class RootObject : public Object {
    ZYLIB_CLASS(RootObject)
public:
    RootObject();
    ~RootObject() override;

    // ---- exceptions
    void addException(Exception *e);
    int getNumExceptions() const { return int(m_exceptions.size()); }
    Exception *getException(int i) const;
    void clearExceptions() { m_exceptions.clear(); }
    // Reports the collected exceptions (ExceptionManager::report) and clears
    // them; answers how many failures were told.
    int reportExceptions();

    // ---- selections
    SelectionList &getCurrentSelection() { return *m_selection; }
    SelectionList &getCurrentSelection2d() { return *m_selection2d; }

    Object *getLastPointSet() const { return m_lastPointSet.get(); }
    void setLastPointSet(Object *ps) { m_lastPointSet = ps; }

    // The folder of the views ("Views"), made on first use.
    Object *findViews(bool create = true);

    ModelContext *getContext() const { return m_context; }
    void setContext(ModelContext *c) { m_context = c; }

    // ---- saving: the storage layer installs the writer.
    using Saver = std::function<int(RootObject &root, ModelSaveRequest &request)>;
    static void setSaver(Saver saver);
    // Saves through the installed writer; 26 when there is none.
    virtual int save(ModelSaveRequest &request);

private:
    ExceptionList m_exceptions;
    SmartPtr<SelectionList> m_selection;
    SmartPtr<SelectionList> m_selection2d;
    SmartPtr<Object> m_lastPointSet;
    ModelContext *m_context = nullptr;
};

} // namespace Zyv4m8p0i23502t0
