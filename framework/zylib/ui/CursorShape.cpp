/*
 * Turns a numeric id into a Qt cursor, either from a fixed table of system shapes or from an image
 * file of a module, and shows the wait cursor for the span of a scope. The constructor asks the
 * table first, so a module cannot replace a system shape. The image path starts out invalid and
 * becomes valid only at its very end, so each early return leaves the default arrow.
 */
#include "CursorShape.h"

#include <zybase/Module.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QThread>
#include <QWidget>

namespace Zyv4m8p0i23502t0 {

namespace {

// Leaves `shape` untouched when the id is not in the table; callers must test the result before
// using it.
bool systemShape(int id, Qt::CursorShape &shape)
{
    switch (id) {
    case CursorShape::IdArrow: shape = Qt::ArrowCursor; return true;
    case CursorShape::IdIBeam: shape = Qt::IBeamCursor; return true;
    case CursorShape::IdWait: shape = Qt::WaitCursor; return true;
    case CursorShape::IdCross: shape = Qt::CrossCursor; return true;
    case CursorShape::IdUpArrow: shape = Qt::UpArrowCursor; return true;
    case CursorShape::IdSizeNWSE: shape = Qt::SizeFDiagCursor; return true;
    case CursorShape::IdSizeNESW: shape = Qt::SizeBDiagCursor; return true;
    case CursorShape::IdSizeWE: shape = Qt::SizeHorCursor; return true;
    case CursorShape::IdSizeNS: shape = Qt::SizeVerCursor; return true;
    case CursorShape::IdSizeAll: shape = Qt::SizeAllCursor; return true;
    case CursorShape::IdNo: shape = Qt::ForbiddenCursor; return true;
    case CursorShape::IdHand: shape = Qt::PointingHandCursor; return true;
    case CursorShape::IdAppStarting: shape = Qt::BusyCursor; return true;
    default: return false;
    }
}

bool onGuiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

bool CursorShape::isSystemId(int id)
{
    Qt::CursorShape s;
    return systemShape(id, s);
}

CursorShape::CursorShape(int id, const Module *module) : m_id(id)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (systemShape(id, shape)) {
        m_cursor = QCursor(shape);
        // Returns before the module is stored, so a system shape compares equal whichever module
        // was passed with it.
        return;
    }
    m_module = module;
    m_valid = false;
    // Pixmaps need the gui application; elsewhere the shape stays an arrow.
    if (!module || id < 0 || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QString path = module->resourcePath(Module::Kind::Cursor, unsigned(id));
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    // A hot spot the image names (text keys "HotSpotX", "HotSpotY"), inside
    // it; otherwise the middle.
    bool okX = false, okY = false;
    const int x = image.text(QStringLiteral("HotSpotX")).toInt(&okX);
    const int y = image.text(QStringLiteral("HotSpotY")).toInt(&okY);
    // toInt reports failure for a missing key as well as for bad text, so both coordinates must be
    // present. In a 32 by 32 image 31 is the last one accepted; 32 drops the pair, and QCursor
    // then centres the hot spot.
    const bool named = okX && okY && x >= 0 && y >= 0 && x < image.width() && y < image.height();
    m_cursor = named ? QCursor(QPixmap::fromImage(image), x, y) : QCursor(QPixmap::fromImage(image));
    m_valid = true;
}

void CursorShape::updateCursor(QWidget *window) const
{
    if (window)
        window->setCursor(m_cursor);
}

WaitCursor::WaitCursor()
{
    if (!onGuiThread() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Override cursors form a stack in Qt. The flag lets the destructor pop only what this object
    // pushed; otherwise it could remove the cursor of an enclosing scope.
    m_shown = true;
}

WaitCursor::~WaitCursor()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace Zyv4m8p0i23502t0
