#pragma once
// "Layer Manager": the layers of a workspace (its top-level objects, see
// LayerManager) with a switch each for whether a view shows their objects.
// Modal; OK hands the switches to the view's VisibilityManager (under the
// model lock) and has the view apply them to what it shows.
#include <zybase/BaseNode.h>

#include <QDialog>

#include <utility>
#include <vector>

class QCheckBox;

namespace Zyv4m8p0i23502t0 {

class CanvasViewer;
class ModelContext;

class DlgLayerManager : public QDialog {
    Q_OBJECT
public:
    // The layers of `ctx`'s workspace as `view` shows them now.
    DlgLayerManager(CanvasViewer *view, ModelContext *ctx, QWidget *parent);

    // The switch of a layer by its name, or null.
    QCheckBox *layerBox(const QString &name) const;
    // The switches to the view, and the view told.
    void apply();

    // Shown modally over `parent`; whether the user confirmed. Nothing is
    // shown (false) while dialogs are blocked.
    static bool run(CanvasViewer *view, ModelContext *ctx, QWidget *parent);

private:
    SmartPtr<BaseNode> m_view;
    SmartPtr<BaseNode> m_ctx;
    std::vector<std::pair<int, QCheckBox *>> m_layers; // layer id, its switch
};

} // namespace Zyv4m8p0i23502t0
