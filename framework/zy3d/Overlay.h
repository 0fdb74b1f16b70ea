#pragma once
// 2-D pictures drawn over a viewer's frame (compass, scale, mode buttons).
#include "Zy3dExport.h"
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <atomic>

namespace Zy3dv4m8p0i23502t0 {

class Camera;

class ZY3D_EXPORT OverlayImage {
public:
    // Where the position is measured from: 0 the top-left corner with y
    // upwards to the overlay's lower edge (so positions inside the frame have
    // y at most minus the height), 1 the bottom-right corner to the overlay's
    // top-left corner (positions usually negative), 2 the bottom-left corner
    // with y upwards to the overlay's lower edge.
    enum POSITION_ALIGNMENT { TOP_LEFT = 0, BOTTOM_RIGHT = 1, BOTTOM_LEFT = 2 };

    OverlayImage() = default;
    explicit OverlayImage(QImage image) : m_image(std::move(image)) {}
    virtual ~OverlayImage() = default;

    QSize getSize() const { return m_size.isValid() ? m_size : m_image.size(); }
    void setSize(const QSize &s) { m_size = s; }
    void setImage(const QImage &image) { m_image = image; }
    POSITION_ALIGNMENT getAlignment() const { return m_alignment; }
    void setAlignment(POSITION_ALIGNMENT a) { m_alignment = a; }
    QPoint getAlignmentPosition() const { return m_pos; }
    void setAlignmentPosition(const QPoint &p) { m_pos = p; }
    // Shown or hidden by the user-interface thread while the render thread
    // draws (as a button's state).
    bool isVisible() const { return m_visible.load(std::memory_order_relaxed); }
    void setVisible(bool v) { m_visible.store(v, std::memory_order_relaxed); }

    // Top-left corner in a frame of the given size.
    QPoint topLeftIn(const QSize &frame) const;
    bool contains(const QSize &frame, const QPoint &p) const
    {
        return QRect(topLeftIn(frame), getSize()).contains(p);
    }
    // Runs in the render thread, with the frame's painter.
    virtual void paint(QPainter &painter, const QSize &frame);
    // The same with the camera the frame was drawn with (overlays that show
    // the view, such as a compass or a scale); the default ignores it.
    virtual void paint(QPainter &painter, const QSize &frame, const Camera &camera);

private:
    QImage m_image;
    QSize m_size;
    POSITION_ALIGNMENT m_alignment = TOP_LEFT;
    QPoint m_pos{0, 0};
    std::atomic<bool> m_visible{true};
};

} // namespace Zy3dv4m8p0i23502t0
