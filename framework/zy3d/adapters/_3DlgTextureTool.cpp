/*
 * Runs the texture dialog: its controls are read into a descriptor, which is applied to the
 * object's display node and then kept in the model context. A failed apply is reported and not
 * kept. The colour lives in the dialog itself, since no control holds it.
 */
#include "_3DlgTextureTool.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/MessageBox.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace Zy3dv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(_3DlgTextureTool, DlgBase, u"_3DlgTextureTool")

_3DlgTextureTool::_3DlgTextureTool(QWidget *parent)
    : DlgBase(parent, Zy::DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

bool _3DlgTextureTool::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (Zy::Object *o = getObject())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + o->getName().toQString());
    if (auto *b = item<QPushButton>(IdColour))
        connect(b, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(m_colour, this);
            // A cancelled colour dialog returns an invalid colour; the former choice then stays.
            if (c.isValid())
                m_colour = c;
        });
    if (auto *b = item<QPushButton>(IdBrowse))
        connect(b, &QPushButton::clicked, this, [this] {
            const QString f = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                           QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)"));
            if (!f.isEmpty())
                if (auto *e = item<QLineEdit>(IdImageFile))
                    e->setText(f);
        });
    return true;
}

_3TextureDescriptor _3DlgTextureTool::descriptor() const
{
    _3TextureDescriptor d;
    // The index is cast straight to the kind, so the box's entries must follow the enum's order.
    // With nothing selected the index is -1, which the clamp turns into 0.
    if (auto *kind = item<QComboBox>(IdKind))
        d.kind = _3TextureDescriptor::Kind(std::clamp(kind->currentIndex(), 0, 2));
    d.color = m_colour;
    if (auto *e = item<QLineEdit>(IdImageFile))
        d.imageFile = e->text().trimmed();
    return d;
}

bool _3DlgTextureTool::onSet()
{
    m_error.clear();
    auto viewer = m_viewer.lock();
    Zy::Object *object = getObject();
    if (!viewer || !object)
        return true;
    const _3TextureDescriptor d = descriptor();
    // Stays 0 when the view has no node for the object; the choice is still kept below.
    int changed = 0;
    {
        // The render lock is never taken under the model lock.
        Zy::ReleaseAllocMain released;
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        if (auto node = viewer->getRoot()->lookupMatchToObject(object))
            changed = d.applyTo(*node, &m_error);
    }
    // Reported outside the block above, so the render write lock is not held while the message is
    // up.
    if (changed < 0) {
        Zy::SyncMessageBoxUserInform(Zy::String(m_error), Zy::MB_OK | Zy::MB_ICONWARNING);
        return true;
    }
    if (_3ModelContext *ctx = _3Models::theContext())
        ctx->setTextureDescriptor(object, d);
    viewer->update(true);
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
