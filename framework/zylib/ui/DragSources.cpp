/*
 * Holds the dragged objects and draws the picture that follows the cursor. A data source's
 * constructor fixes its mime format, and its setter stores the objects before it offers the data.
 * A drop source enters the shared stack when constructed and leaves it when destroyed.
 * acceptedSource compares incoming mime data with that of the top source by pointer, so the
 * creator of a drag has to hand the same mime object to setDataSource or the drop is refused.
 */
#include "DragSources.h"

#include "TreeObject.h"

#include <zylib/app/AppInterface.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTreeView>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

namespace {

QString formatName(const char *kind)
{
    QString app = QCoreApplication::applicationName();
    if (AppInterface *a = AppInterface::the())
        app = String(a->getAppName()).toQString();
    // A mime type cannot hold the name's spaces and '#': it goes quoted.
    return QStringLiteral("application/x-zy-objects;format=\"%1 %2 #%3\"")
        .arg(app, QLatin1String(kind))
        .arg(QCoreApplication::applicationPid());
}

// The bytes offered: the process id only, never an address.
QByteArray payload()
{
    return QByteArray::number(QCoreApplication::applicationPid());
}

std::vector<DropSourceBase *> &stack()
{
    // Allocated once and not freed, so a drop source destroyed during static destruction still
    // finds the vector.
    static auto *s = new std::vector<DropSourceBase *>;
    return *s;
}

} // namespace

ObjectDataSource::ObjectDataSource()
{
    (void)clipboardFormat();
}

ObjectDataSource::~ObjectDataSource() = default;

QString ObjectDataSource::clipboardFormat()
{
    // The first call fixes the name for the whole run, and the constructor makes that call; a
    // later change of the application's name does not alter the format.
    static const QString f = formatName("Object");
    return f;
}

int ObjectDataSource::setObject(Object *obj)
{
    // Stored before the null test, so a null call releases the object held from an earlier one.
    m_object = obj;
    if (!obj)
        return 1;
    setData(clipboardFormat(), payload());
    return 0;
}

MultiObjectDataSource::MultiObjectDataSource()
{
    (void)clipboardFormat();
}

MultiObjectDataSource::~MultiObjectDataSource() = default;

QString MultiObjectDataSource::clipboardFormat()
{
    static const QString f = formatName("MultiObject");
    return f;
}

int MultiObjectDataSource::setObjects(const std::vector<SmartPtr<Object>> &objs)
{
    m_objects = objs;
    if (objs.empty())
        return 1;
    setData(clipboardFormat(), payload());
    return 0;
}

DropSourceBase::DropSourceBase()
{
    stack().push_back(this);
}

DropSourceBase::~DropSourceBase()
{
    auto &s = stack();
    // Searched by pointer, since sources need not be destroyed in the reverse order of their
    // construction.
    auto it = std::find(s.begin(), s.end(), this);
    if (it != s.end())
        s.erase(it);
}

const std::vector<DropSourceBase *> &DropSourceBase::liveDropSources()
{
    return stack();
}

DropSourceBase *DropSourceBase::top()
{
    return stack().empty() ? nullptr : stack().back();
}

DropSourceBase *DropSourceBase::acceptedSource(const QMimeData *data)
{
    DropSourceBase *t = top();
    // Without the test of data, a null argument would match a source whose m_data is still null.
    return t && data && t->m_data == data ? t : nullptr;
}

DropSource::~DropSource() = default;

bool DropSource::buildObjectDragImage(Object *obj)
{
    m_object = obj;
    if (!obj || !m_dragImage.isNull())
        return false;
    const QString text = obj->getDisplayName().toQString();
    const QFont font;
    const QFontMetrics fm(font);
    // Leaves room around the text: one of 50 by 16 pixels gives a pixmap of 58 by 20.
    const QSize size(fm.horizontalAdvance(text) + 8, fm.height() + 4);
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(font);
    p.drawText(QRect(QPoint(4, 2), size), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    m_dragImage = pm;
    m_hotSpot = QPoint(12, 8);
    m_imageShown = true;
    return true;
}

MultiObjectDropSource::~MultiObjectDropSource() = default;

bool MultiObjectDropSource::buildListDragImage(const std::vector<SmartPtr<Object>> &objs, QTreeView *source,
                                               const QPoint &dragPoint)
{
    m_objects = objs;
    if (!m_dragImage.isNull() || objs.empty() || !source)
        return false;
    auto *model = qobject_cast<TreeObjectModel *>(source->model());
    if (!model)
        return false;
    const int width = source->viewport()->width();
    QRect bounds;
    std::vector<QRect> rows;
    for (const auto &o : objs) {
        TreeLinkedObject *t = TreeLinkedObject::treeObject(o.get(), model);
        const QModelIndex i = t ? t->getItem() : QModelIndex();
        // An object without a row in this tree is left out; the others still make an image.
        if (!i.isValid())
            continue;
        QRect r = source->visualRect(i);
        if (r.isEmpty())
            continue;
        r.setLeft(std::max(r.left(), 0));
        r.setRight(std::min(r.right(), width - 1));
        rows.push_back(r);
        bounds = bounds.united(r);
    }
    if (bounds.isEmpty())
        return false;
    QPixmap pm(bounds.size());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (const QRect &r : rows)
        p.drawPixmap(r.topLeft() - bounds.topLeft(), source->viewport()->grab(r));
    p.end();
    m_dragImage = pm;
    // dragPoint has to be in viewport coordinates like the row rectangles. With bounds starting at
    // (20, 40) and a drag point of (30, 105), the hotspot is (10, 65).
    m_hotSpot = dragPoint - bounds.topLeft();
    m_imageShown = true;
    return true;
}

} // namespace Zyv4m8p0i23502t0
