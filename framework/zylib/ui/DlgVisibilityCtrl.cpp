/*
 * Builds a dialog of check boxes and distance boxes and keeps it in step with a view's
 * VisibilityManager. Edits go out through the toggled handlers, applyRange and applyDocDist;
 * values come in through readValues, which blocks the controls' signals so that reading never
 * writes back. A list of open dialogs, filled by the constructor and emptied by the destructor,
 * lets showFor find the dialog a manager already has. The manager pointer is checked for null
 * before each use.
 */
#include "DlgVisibilityCtrl.h"

#include "VisibilityManager.h"

#include <zylib/model/AllocMain.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

// Holds plain pointers without owning them; the destructor has to take its dialog out, or findFor
// would follow a dangling pointer.
std::vector<DlgVisibilityCtrl *> &openDialogs()
{
    static std::vector<DlgVisibilityCtrl *> dialogs;
    return dialogs;
}

QDoubleSpinBox *distanceBox(QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(0.0, 1.0e6);
    box->setDecimals(2);
    box->setSuffix(QStringLiteral(" m"));
    // At its minimum, 0, the box shows this text instead of "0.00 m".
    box->setSpecialValueText(QObject::tr("none"));
    // Typing reports a value only once it is complete. Otherwise, with a nearest point of 10,
    // typing 25 as the farthest would first submit 2 and be refused.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

DlgVisibilityCtrl::DlgVisibilityCtrl(VisibilityManager *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("DlgVisibilityCtrl"));
    // Closing deletes the dialog, so it must be created with new, and its destructor then drops it
    // from the open list.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    const std::pair<int, QString> switches[] = {
        {VisibilityManager::AttrScanPointsVisible, tr("Scan points")},
        {VisibilityManager::AttrGeometryVisible, tr("Geometry")},
        {VisibilityManager::AttrCamerasVisible, tr("Cameras")},
        {VisibilityManager::AttrModelsVisible, tr("Models")},
        {VisibilityManager::AttrReferencesVisible, tr("References")},
    };
    for (const auto &[number, text] : switches) {
        auto *box = new QCheckBox(text, this);
        layout->addWidget(box);
        m_boxes.emplace_back(number, box);
        connect(box, &QCheckBox::toggled, this, [this, n = number](bool on) {
            VisibilityManager *m = visibilityManager();
            if (!m)
                return;
            AllocMain lock(true);
            if (auto *a = m->attr<BoolAttr>(n))
                a->setValue(on);
        });
    }
    auto *form = new QFormLayout;
    m_min = distanceBox(this);
    m_max = distanceBox(this);
    m_doc = distanceBox(this);
    form->addRow(tr("Nearest point"), m_min);
    form->addRow(tr("Farthest point"), m_max);
    form->addRow(tr("Farthest documentation object"), m_doc);
    layout->addLayout(form);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    // The boxes get their first values before the distance handlers are connected; the check
    // boxes, connected above, rely on the signal blocking in readValues.
    readValues();
    connect(m_min, &QDoubleSpinBox::valueChanged, this, [this] { applyRange(); });
    connect(m_max, &QDoubleSpinBox::valueChanged, this, [this] { applyRange(); });
    connect(m_doc, &QDoubleSpinBox::valueChanged, this, [this] { applyDocDist(); });
    openDialogs().push_back(this);
}

DlgVisibilityCtrl::~DlgVisibilityCtrl()
{
    std::erase(openDialogs(), this);
}

VisibilityManager *DlgVisibilityCtrl::visibilityManager() const
{
    return static_cast<VisibilityManager *>(m_vm.get());
}

QCheckBox *DlgVisibilityCtrl::checkBox(int attrNumber) const
{
    for (const auto &[n, box] : m_boxes)
        if (n == attrNumber)
            return box;
    return nullptr;
}

QString DlgVisibilityCtrl::errorText() const
{
    // isHidden looks at the label's own flag, so the text is also answered while the dialog itself
    // is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void DlgVisibilityCtrl::readValues()
{
    VisibilityManager *m = visibilityManager();
    if (!m)
        return;
    AllocMain lock(true);
    for (const auto &[n, box] : m_boxes) {
        const QSignalBlocker block(box);
        const auto *a = m->attr<BoolAttr>(n);
        // A switch the manager has no attribute for shows as unchecked.
        box->setChecked(a && a->getValue());
    }
    const std::pair<QDoubleSpinBox *, double> values[] = {
        {m_min, m->getMinDist()}, {m_max, m->getMaxDist()}, {m_doc, m->getDocObjectMaxDist()}};
    for (const auto &[box, v] : values) {
        // Without the block, going from 2 and 10 to 20 and 50 would call applyRange after the
        // first box, with 20 and the old 10.
        const QSignalBlocker block(box);
        box->setValue(v);
    }
}

// Both ends are sent together, whichever box changed, since the manager accepts or refuses them as
// a pair.
void DlgVisibilityCtrl::applyRange()
{
    VisibilityManager *m = visibilityManager();
    if (!m)
        return;
    bool ok;
    {
        AllocMain lock(true);
        ok = m->setDistRange(m_min->value(), m_max->value());
    }
    if (ok) {
        m_error->hide();
        m_error->clear();
        return;
    }
    m_error->setText(tr("The nearest distance must not lie beyond the farthest one; the range stays %1 to %2.")
                         .arg(m->getMinDist())
                         .arg(m->getMaxDist() > 0 ? QString::number(m->getMaxDist()) : tr("no limit")));
    m_error->show();
    // Puts the manager's range back into the boxes; as their signals are blocked, applyRange does
    // not run again and hide the message just shown.
    readValues();
}

void DlgVisibilityCtrl::applyDocDist()
{
    if (VisibilityManager *m = visibilityManager()) {
        AllocMain lock(true);
        m->setDocObjectMaxDist(m_doc->value());
    }
}

DlgVisibilityCtrl *DlgVisibilityCtrl::findFor(const VisibilityManager *vm)
{
    for (DlgVisibilityCtrl *d : openDialogs())
        if (d->visibilityManager() == vm)
            return d;
    return nullptr;
}

DlgVisibilityCtrl *DlgVisibilityCtrl::showFor(VisibilityManager *vm, QWidget *parent, const String &viewName)
{
    if (!vm)
        return nullptr;
    // An open dialog is reused and keeps its parent; the parent given here counts only for a new
    // one, while the title is renewed either way.
    DlgVisibilityCtrl *dlg = findFor(vm);
    if (!dlg)
        dlg = new DlgVisibilityCtrl(vm, parent);
    const QString name = viewName.toQString();
    dlg->setWindowTitle(name.isEmpty() ? tr("Visibility Settings") : tr("Visibility Settings - %1").arg(name));
    dlg->show();
    dlg->raise();
    return dlg;
}

} // namespace Zyv4m8p0i23502t0
