#pragma once
// An ordered list of selected objects (each held by a reference). It is an
// observable: its observers hear of every change.
#include <zylib/model/Observer.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;

class SelectionList : public Observer {
    ZYLIB_CLASS(SelectionList)
public:
    SelectionList();
    ~SelectionList() override;

    int size() const { return int(m_list.size()); }
    bool isEmpty() const { return m_list.empty(); }
    Object *get(int i) const;
    const std::vector<SmartPtr<Object>> &objects() const { return m_list; }
    // Index of `obj`, -1 when absent.
    int find(const Object *obj) const;
    bool containsObject(const Object *obj) const { return find(obj) >= 0; }
    // False when already present.
    bool add(Object *obj);
    bool remove(Object *obj);
    // Adds when absent, removes when present; true when now selected.
    bool toggle(Object *obj);
    void removeAll();
    // Removes and returns the last object (null when empty).
    SmartPtr<Object> pop();
    // Replaces the contents.
    void set(const std::vector<SmartPtr<Object>> &objects);

private:
    void changed();
    std::vector<SmartPtr<Object>> m_list;
};

} // namespace Zyv4m8p0i23502t0
