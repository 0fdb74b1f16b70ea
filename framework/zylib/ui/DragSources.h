#pragma once
// Drags of workspace objects inside this process: the data sources (Qt mime
// data holding counted references to the dragged objects) and the drag
// sources (the image of the dragged rows, which button started the drag),
// kept on a process-wide stack whose top is the drag in progress.
//
// The objects never leave the process. A drag's mime data names a format
// made of the program's name and the process id ("ZyPlova Object #4711"),
// but its bytes carry no address: a drop target takes objects only from the
// mime data of the live drag source on top of the stack (acceptedSource), so
// data of the same name from another process, or from a drag that ended,
// is refused.
//
// User-interface thread only; the stack is not locked.
#include <zybase/BaseNode.h>
#include <zylib/model/Object.h>

#include <QMimeData>
#include <QPixmap>
#include <QPoint>

#include <vector>

class QTreeView;

namespace Zyv4m8p0i23502t0 {

class TreeObjectModel;

// One dragged object (a scan dragged from a 2-D view).
class ObjectDataSource : public QMimeData {
    Q_OBJECT
public:
    ObjectDataSource();
    ~ObjectDataSource() override;
    // "<application> Object #<process id>" as a mime type.
    static QString clipboardFormat();
    // 0 when offered, 1 for a null object (nothing offered).
    int setObject(Object *obj);
    Object *getObject() const { return m_object.get(); }

private:
    SmartPtr<Object> m_object;
};

// Several dragged objects (the tree's selection).
class MultiObjectDataSource : public QMimeData {
    Q_OBJECT
public:
    MultiObjectDataSource();
    ~MultiObjectDataSource() override;
    // "<application> MultiObject #<process id>" as a mime type.
    static QString clipboardFormat();
    // 0 when offered, 1 for an empty list (nothing offered).
    int setObjects(const std::vector<SmartPtr<Object>> &objs);
    const std::vector<SmartPtr<Object>> &getObjects() const { return m_objects; }

private:
    std::vector<SmartPtr<Object>> m_objects;
};

class DropSourceBase {
public:
    DropSourceBase();
    virtual ~DropSourceBase();
    DropSourceBase(const DropSourceBase &) = delete;
    DropSourceBase &operator=(const DropSourceBase &) = delete;

    virtual void hideDragImage() { m_imageShown = false; }
    virtual void showDragImage() { m_imageShown = !m_dragImage.isNull(); }
    virtual bool isFrom2dView() const { return false; }
    bool isRightButtonDrag() const { return m_rightButton; }
    void setRightButtonDrag(bool on) { m_rightButton = on; }
    virtual bool buildListDragImage(const std::vector<SmartPtr<Object>> &objs, QTreeView *source,
                                    const QPoint &dragPoint)
    {
        (void)objs, (void)source, (void)dragPoint;
        return false;
    }
    virtual bool buildObjectDragImage(Object *obj)
    {
        (void)obj;
        return false;
    }

    // The image and its hotspot (null pixmap: the drag shows the system cursors).
    const QPixmap &dragImage() const { return m_dragImage; }
    QPoint hotSpot() const { return m_hotSpot; }
    bool isImageShown() const { return m_imageShown; }

    // The mime data this drag offers (set by its creator).
    void setDataSource(const QMimeData *data) { m_data = data; }
    const QMimeData *dataSource() const { return m_data; }

    // The live drag sources, oldest first; the last is the drag in progress.
    static const std::vector<DropSourceBase *> &liveDropSources();
    static DropSourceBase *top();
    // The drag source whose data `data` is, when it is the top of the stack;
    // else null (foreign or stale data).
    static DropSourceBase *acceptedSource(const QMimeData *data);

protected:
    QPixmap m_dragImage;
    QPoint m_hotSpot;
    bool m_imageShown = false;

private:
    bool m_rightButton = false;
    const QMimeData *m_data = nullptr;
};

// The drag of one object from a 2-D view.
class DropSource : public DropSourceBase {
public:
    DropSource() = default;
    ~DropSource() override;
    bool isFrom2dView() const override { return m_from2dView; }
    void setFrom2dView(bool on) { m_from2dView = on; }
    // An image of the object's row (icon-less: its name); false for null.
    bool buildObjectDragImage(Object *obj) override;
    Object *getObject() const { return m_object.get(); }
    // Whether drop targets draw the object's outline under the cursor, and
    // where the object's anchor lies from the grabbed point (window pixels
    // of the source view): the outline keeps that distance to the cursor.
    bool wantsDropFeedback() const { return m_feedback; }
    void setDropFeedback(bool on, QPoint grabOffset = QPoint())
    {
        m_feedback = on;
        m_grabOffset = grabOffset;
    }
    QPoint grabOffset() const { return m_grabOffset; }

private:
    SmartPtr<Object> m_object;
    bool m_from2dView = false;
    bool m_feedback = false;
    QPoint m_grabOffset;
};

// The drag of a tree's selected objects.
class MultiObjectDropSource : public DropSourceBase {
public:
    MultiObjectDropSource() = default;
    ~MultiObjectDropSource() override;
    // The image of the rows that show `objs` in `source`, as they look there;
    // the hotspot keeps the drag point's place in it. False for an empty
    // list, an image already built, or no row shown.
    bool buildListDragImage(const std::vector<SmartPtr<Object>> &objs, QTreeView *source,
                            const QPoint &dragPoint) override;
    const std::vector<SmartPtr<Object>> &getObjects() const { return m_objects; }

private:
    std::vector<SmartPtr<Object>> m_objects;
};

} // namespace Zyv4m8p0i23502t0
