#pragma once
// A mouse-cursor shape: one of the system's shapes, numbered as the
// platform numbers them (32512 arrow, 32514 wait ...), or a cursor resource
// of a module (resources/cursors/<id>.png or .svg; hot spot in the middle
// unless the image names one with the text keys "HotSpotX" and "HotSpotY",
// as PNG text chunks).
// A value type: copies are cheap and compare by id and module.
//
// WaitCursor shows the wait shape over the whole application while it
// lives (nested ones stack); user-interface thread only.
#include <zybase/ZyBaseConfig.h>

#include <QCursor>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class Module;

class CursorShape {
public:
    enum SystemId {
        IdArrow = 32512, IdIBeam = 32513, IdWait = 32514, IdCross = 32515, IdUpArrow = 32516,
        IdSizeNWSE = 32642, IdSizeNESW = 32643, IdSizeWE = 32644, IdSizeNS = 32645, IdSizeAll = 32646,
        IdNo = 32648, IdHand = 32649, IdAppStarting = 32650
    };

    CursorShape() = default; // the arrow
    // A system shape when `id` is one of SystemId, else cursor resource `id`
    // of `module`; a resource that cannot be found gives the arrow (and
    // isValid() answers false).
    explicit CursorShape(int id, const Module *module = nullptr);

    int getId() const { return m_id; }
    const Module *getModule() const { return m_module; }
    bool isValid() const { return m_valid; }
    const QCursor &cursor() const { return m_cursor; }
    bool operator==(const CursorShape &o) const { return m_id == o.m_id && m_module == o.m_module; }
    bool operator!=(const CursorShape &o) const { return !(*this == o); }

    // Shows the shape over `window` (null: nothing).
    void updateCursor(QWidget *window) const;

    static bool isSystemId(int id);

private:
    int m_id = IdArrow;
    const Module *m_module = nullptr;
    bool m_valid = true;
    QCursor m_cursor{Qt::ArrowCursor};
};

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_shown = false;
};

} // namespace Zyv4m8p0i23502t0
