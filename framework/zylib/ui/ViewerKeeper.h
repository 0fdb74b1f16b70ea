#pragma once
// Keeps a viewer alive as long as its window: a child object of the window
// that holds the reference and lets go only after the window is completely
// gone (its destructor may still look at the viewer).
#include <zylib/ui/BaseViewer.h>

#include <QCoreApplication>
#include <QObject>

namespace Zyv4m8p0i23502t0 {

class ViewerKeeper : public QObject
{
public:
    ViewerKeeper(BaseViewer *viewer, QObject *window) : QObject(window), m_viewer(viewer) {}
    ~ViewerKeeper() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [viewer = std::move(m_viewer)] {}, Qt::QueuedConnection);
    }

private:
    SmartPtr<BaseViewer> m_viewer;
};

} // namespace Zyv4m8p0i23502t0
