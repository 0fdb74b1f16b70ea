#include "BaseViewer.h"

#include <zylib/command/CommandActions.h>
#include <zylib/model/Object.h>

#include <QWidget>

#include <algorithm>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(BaseViewer, BaseNode, u"BaseViewer")

namespace {

struct ViewerList {
    std::recursive_mutex mutex;
    std::vector<BaseViewer *> viewers;
    BaseViewer *active = nullptr;
    BaseViewer *input = nullptr;
};

ViewerList &list()
{
    // Never destroyed: viewers may go during exit.
    static auto *l = new ViewerList;
    return *l;
}

} // namespace

BaseViewer::BaseViewer(int type, int role) : m_type(type), m_role(role)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    list().viewers.push_back(this);
}

BaseViewer::~BaseViewer()
{
    ViewerList &l = list();
    std::lock_guard<std::recursive_mutex> g(l.mutex);
    l.viewers.erase(std::remove(l.viewers.begin(), l.viewers.end(), this), l.viewers.end());
    if (l.active == this)
        l.active = nullptr;
    if (l.input == this)
        l.input = nullptr;
}

Object *BaseViewer::getObject() const
{
    return static_cast<Object *>(m_object.get());
}

void BaseViewer::setObject(Object *obj)
{
    m_object = obj;
}

String BaseViewer::getViewerName() const
{
    if (const Object *o = getObject())
        return o->getName();
    return String();
}

int BaseViewer::getNumViewers()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    return int(list().viewers.size());
}

BaseViewer *BaseViewer::getViewer(int index)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    const auto &v = list().viewers;
    return index >= 0 && index < int(v.size()) ? v[size_t(index)] : nullptr;
}

int BaseViewer::getViewerIndex(const BaseViewer *viewer)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    const auto &v = list().viewers;
    auto it = std::find(v.begin(), v.end(), viewer);
    return it == v.end() ? -1 : int(it - v.begin());
}

std::vector<BaseViewer *> BaseViewer::getViewerList(int type, int role, const Object *obj)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    std::vector<BaseViewer *> out;
    for (BaseViewer *v : list().viewers)
        if ((type < 0 || v->m_type == type) && (role < 0 || v->m_role == role) && (!obj || v->getObject() == obj))
            out.push_back(v);
    return out;
}

std::vector<BaseViewer *> BaseViewer::getViewerList(const QWidget *w)
{
    std::vector<BaseViewer *> out;
    if (!w)
        return out;
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    for (BaseViewer *v : list().viewers)
        if (QWidget *vw = v->getWindow(); vw && (vw == w || w->isAncestorOf(vw)))
            out.push_back(v);
    return out;
}

QWidget *BaseViewer::createViewerWindow(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

bool BaseViewer::create(const QRect &rect, QWidget *parent, int id, void *createContext)
{
    (void)createContext;
    if (!parent)
        return false;
    QWidget *w = createViewerWindow(parent);
    if (!w)
        return false;
    w->setGeometry(rect);
    CommandActions::setControlId(w, id);
    setWindow(w);
    m_created = true;
    return true;
}

void BaseViewer::destroyWindow()
{
    m_created = false;
    if (QWidget *w = getWindow()) {
        setWindow(nullptr);
        delete w;
    }
}

BaseViewer *BaseViewer::getViewerOfWindow(const QWidget *w)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    for (const QWidget *p = w; p; p = p->parentWidget())
        for (BaseViewer *v : list().viewers)
            if (v->getWindow() == p)
                return v;
    return nullptr;
}

BaseViewer *BaseViewer::getActiveViewer(const Object *obj, int type, int role)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    BaseViewer *a = list().active;
    if (!obj && type < 0 && role < 0)
        return a;
    auto matches = [&](BaseViewer *v) {
        return v && (type < 0 || v->m_type == type) && (role < 0 || v->m_role == role) &&
               (!obj || v->getObject() == obj);
    };
    if (matches(a))
        return a;
    for (BaseViewer *v : list().viewers)
        if (matches(v))
            return v;
    return nullptr;
}

BaseViewer *BaseViewer::getInputViewer()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    return list().input;
}

void BaseViewer::makeActiveViewer()
{
    {
        std::lock_guard<std::recursive_mutex> g(list().mutex);
        if (list().active == this)
            return;
        list().active = this;
    }
    onMadeActiveViewer();
}

void BaseViewer::makeInputViewer()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    list().input = this;
}

} // namespace Zyv4m8p0i23502t0
