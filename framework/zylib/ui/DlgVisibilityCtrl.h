#pragma once
// The visibility settings of one view: what it shows (cameras, scan
// points, geometry, models, references) and the distance range. Modeless;
// a change goes to the view's VisibilityManager at once (under the model
// lock), and a range the manager refuses is reported in the dialog and put
// back. One dialog per manager: asking again raises the open one. The
// dialog closes itself when its view's window goes.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;

namespace Zyv4m8p0i23502t0 {

class VisibilityManager;

class DlgVisibilityCtrl : public QDialog {
    Q_OBJECT
public:
    DlgVisibilityCtrl(VisibilityManager *vm, QWidget *parent);
    ~DlgVisibilityCtrl() override;

    // Shows the dialog of `vm` (made when there is none) over `parent`,
    // titled with the view's name; answers it.
    static DlgVisibilityCtrl *showFor(VisibilityManager *vm, QWidget *parent, const String &viewName);
    // The open dialog of `vm`, or null.
    static DlgVisibilityCtrl *findFor(const VisibilityManager *vm);

    VisibilityManager *visibilityManager() const;
    QCheckBox *checkBox(int attrNumber) const;
    QDoubleSpinBox *minDistBox() const { return m_min; }
    QDoubleSpinBox *maxDistBox() const { return m_max; }
    QDoubleSpinBox *docDistBox() const { return m_doc; }
    QString errorText() const;

    // Re-reads the manager.
    void readValues();

private:
    void applyRange();
    void applyDocDist();

    SmartPtr<BaseNode> m_vm;
    std::vector<std::pair<int, QCheckBox *>> m_boxes;
    QDoubleSpinBox *m_min = nullptr;
    QDoubleSpinBox *m_max = nullptr;
    QDoubleSpinBox *m_doc = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace Zyv4m8p0i23502t0
