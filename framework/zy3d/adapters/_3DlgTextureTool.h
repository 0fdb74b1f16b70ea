#pragma once
// The texture tool: a modeless dialog that colours one displayed object of
// a 3-D view in its own colours, in one colour, or with a picture laid over
// its meshes. Apply changes the view at once and keeps the choice in the
// 3-D model context, so later views show the object the same way; the
// dialog stays open until closed.
#include <zylib/ui/DlgBase.h>
#include <zy3d/_3TextureDescriptor.h>

#include <memory>

namespace Zy3dv4m8p0i23502t0 {

class OglViewer;

class ZY3D_EXPORT _3DlgTextureTool : public Zy::DlgBase {
    ZYLIB_CLASS(_3DlgTextureTool)
public:
    enum : int { IdKind = 1001, IdColour = 1002, IdImageFile = 1003, IdBrowse = 1004 };
    explicit _3DlgTextureTool(QWidget *parent = nullptr);
    // The view whose display nodes of the dialog's object change.
    void setViewer(std::weak_ptr<OglViewer> viewer) { m_viewer = std::move(viewer); }
    // The choice the controls show (the colour is the dialog's own).
    _3TextureDescriptor descriptor() const;
    void setColour(const QColor &c) { m_colour = c; }
    // Why the last Apply failed (empty when it did not).
    const QString &lastError() const { return m_error; }

protected:
    bool OnInitDialog() override;
    bool onSet() override;

private:
    std::weak_ptr<OglViewer> m_viewer;
    QColor m_colour{Qt::lightGray};
    QString m_error;
};

} // namespace Zy3dv4m8p0i23502t0
