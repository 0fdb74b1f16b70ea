/*
 * Lists the workspace's top-level objects as check boxes and carries the state of the boxes back
 * to one view. The constructor reads layer ids and their current visibility under the model lock
 * into m_layers, the list apply() later walks, so apply() works with the ids found when the dialog
 * was built. run() ties the two together: build, show modally, and apply after OK.
 */
#include "DlgLayerManager.h"

#include "CanvasViewer.h"
#include "DlgBaseBlock.h"
#include "LayerManager.h"
#include "VisibilityManager.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Object.h>
#include <zylib/model/RootObject.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Zyv4m8p0i23502t0 {

DlgLayerManager::DlgLayerManager(CanvasViewer *view, ModelContext *ctx, QWidget *parent)
    : QDialog(parent), m_view(view), m_ctx(ctx)
{
    setObjectName(QStringLiteral("DlgLayerManager"));
    const QString viewName = view ? view->getViewerName().toQString() : QString();
    setWindowTitle(viewName.isEmpty() ? tr("Layer Manager") : tr("Layer Manager - %1").arg(viewName));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Layers shown in the view:"), this));
    {
        AllocMain lock(true, ctx);
        RootObject *root = ctx ? ctx->getRoot() : nullptr;
        LayerManager *layers = LayerManager::getLayerManager(ctx, true);
        VisibilityManager *vm = view ? view->getVisibilityManager() : nullptr;
        if (root && layers)
            for (const auto &top : root->children()) {
                // What the tree does not show is no layer to the user.
                if (top->hasObjFlag(Object::Hidden))
                    continue;
                // Top-level objects can yield the same id; the first one gets the box and later
                // ones are skipped, so apply() writes an id once. Id 0 gets no box either.
                const int id = layers->getID(top->getName());
                bool known = false;
                for (const auto &l : m_layers)
                    known |= l.first == id;
                if (id == 0 || known)
                    continue;
                auto *box = new QCheckBox(top->getName().toQString(), this);
                // Without a visibility manager the box starts checked; apply() then returns before
                // it writes anything.
                box->setChecked(!vm || vm->isLayerVisible(id));
                layout->addWidget(box);
                m_layers.emplace_back(id, box);
            }
    }
    if (m_layers.empty())
        layout->addWidget(new QLabel(tr("The workspace has no layers."), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QCheckBox *DlgLayerManager::layerBox(const QString &name) const
{
    for (const auto &l : m_layers)
        if (l.second->text() == name)
            return l.second;
    return nullptr;
}

void DlgLayerManager::apply()
{
    // The constructor stored a CanvasViewer and a ModelContext in these base-class pointers, which
    // is what makes the static casts here valid.
    auto *view = static_cast<CanvasViewer *>(m_view.get());
    VisibilityManager *vm = view ? view->getVisibilityManager() : nullptr;
    if (!vm)
        return;
    {
        AllocMain lock(true, static_cast<ModelContext *>(m_ctx.get()));
        for (const auto &[id, box] : m_layers)
            vm->setLayerVisible(id, box->isChecked());
    }
    // Runs after the block above has released the model lock and stored the last switch, so the
    // view is updated from the complete set.
    view->updateDisplayGraph(vm);
}

bool DlgLayerManager::run(CanvasViewer *view, ModelContext *ctx, QWidget *parent)
{
    if (DlgBaseBlock::isBlocked() || !view)
        return false;
    DlgLayerManager dlg(view, ctx, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    dlg.apply();
    return true;
}

} // namespace Zyv4m8p0i23502t0
