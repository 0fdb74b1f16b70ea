#pragma once
// The program's 2-D views: CApp2dView is their base (a framework 2-D
// viewer whose window shows one picture, scaled to fit with its aspect
// kept), CAppView shows a scan's grid as a picture (its colours, else its
// reflectance in grey) and CAppImageView a workspace picture. The
// layouter places them (class names "CAppView", "CAppImageView"); the
// workspace document finds, counts, repaints and mirrors them.
//
// User-interface thread only.
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>

#include <QImage>

namespace Zyv4m8p0i23502t0 {
class Picture;
class PtSetObject;
}

class CApp2dView : public Zyv4m8p0i23502t0::Base2dViewer {
    ZYLIB_CLASS(CApp2dView)
public:
    explicit CApp2dView(int role = Role2dScan);
    ~CApp2dView() override;

    // The point set shown, null when none.
    Zyv4m8p0i23502t0::PointSet *shownPointSet() const { return getPointSet(); }
    // The picture the window draws (null image: none).
    const QImage &shownImage() const { return m_image; }
    // Mirrors the shown picture (left-right for X, top-bottom for Y) and
    // repaints.
    void mirrorImage(bool inX);
    // The frame's caption. The base has no title of its own.
    void updateTitle() override;

protected:
    QWidget *createViewerWindow(QWidget *parent) override;
    void setShownImage(const QImage &image);
    // Sets `title` on the windows from the view's up to its frame.
    void setFrameTitle(const QString &title);

private:
    class Canvas;
    QImage m_image;
};

// A scan's grid as a picture: column = image column, row = image row.
class CAppView : public CApp2dView {
    ZYLIB_CLASS(CAppView)
public:
    CAppView();
    ~CAppView() override;
    // A scan being recorded (its points held by the recording's thread) is
    // shown through a live picture the recording draws into column by
    // column; any other scan is drawn at once.
    void informNewModel(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PointSet> &pointSet) override;
    Zyv4m8p0i23502t0::ScanPicture *livePicture() const { return m_live.get(); }
    // The scan's name, with ":n" when several views show scans of that name.
    void updateTitle() override;
    // The picture of a point set: colours when it has them, else its
    // reflectance stretched to grey; cells without a point are black.
    static QImage scanImage(const Zyv4m8p0i23502t0::PointSet &points);

private:
    void dropLivePicture();
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture> m_live;
};

// A workspace picture.
class CAppImageView : public CApp2dView {
    ZYLIB_CLASS(CAppImageView)
public:
    CAppImageView();
    ~CAppImageView() override;
    // The image shown; false for a null image.
    bool setBitmap(const QImage &bitmap);
    // The picture the view stands for (its object); false for none.
    bool setPicture(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Picture> &picture);
    Zyv4m8p0i23502t0::Picture *getPicture() const;
    // The picture's name.
    void updateTitle() override;
};
