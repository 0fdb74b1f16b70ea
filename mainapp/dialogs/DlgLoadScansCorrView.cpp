/*
 * Keeps a limit in millions of points, its edit, its up-down buttons and a check box in agreement
 * with one another. The members hold the state: a handler changes them, lets updateControls settle
 * the limits and the enabling, and then shows them with UpdateData(false). Leaving the edit and
 * clicking the box first read the controls with UpdateData(true), whereas the up-down buttons step
 * from the member.
 */
#include "DlgLoadScansCorrView.h"

#include <zylib/ui/SpinButton.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgLoadScansCorrView, DlgBase, u"DlgLoadScansCorrView")

DlgLoadScansCorrView::DlgLoadScansCorrView(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                           int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

void DlgLoadScansCorrView::updateControls()
{
    // 2147 million is the last whole million below 2,147,483,647, so a value of 5000 becomes 2147.
    if (value > MaxMillions)
        value = MaxMillions;
    // Zero and negative values both end as 0 with the box checked and the edit and its buttons
    // disabled.
    const bool limited = value > 0;
    if (!limited) {
        value = 0;
        unlimited = 1;
    }
    for (int id : {int(IdEdit), int(IdSpin)})
        if (QWidget *w = control(id))
            w->setEnabled(limited);
}

bool DlgLoadScansCorrView::OnInitDialog()
{
    DlgBase::OnInitDialog();
    auto *edit = item<QLineEdit>(IdEdit);
    if (auto *spin = item<SpinButton>(IdSpin))
        spin->setBuddy(edit);
    updateControls();
    UpdateData(false);
    // Leaving the edit takes its number; the edit's own focus-out is the
    // platform's kill-focus notice.
    if (edit)
        edit->installEventFilter(this);
    if (auto *spin = item<SpinButton>(IdSpin))
        connect(spin, &SpinButton::deltaPos, this, [this](int delta, bool *handled) {
            OnDeltaPosSpin(delta);
            *handled = true;
        });
    if (auto *check = item<QAbstractButton>(IdUnlimited))
        connect(check, &QAbstractButton::clicked, this, [this] { OnUnlimited(); });
    if (auto *yes = item<QAbstractButton>(IdYes))
        connect(yes, &QAbstractButton::clicked, this, [this] { OnOK(); });
    if (auto *no = item<QAbstractButton>(IdNo))
        connect(no, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    return true;
}

bool DlgLoadScansCorrView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && watched == control(IdEdit))
        OnKillFocusEdit();
    return DlgBase::eventFilter(watched, event);
}

void DlgLoadScansCorrView::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdEdit, value);
    dx.check(IdUnlimited, unlimited);
}

void DlgLoadScansCorrView::OnKillFocusEdit()
{
    UpdateData(true);
    updateControls();
    UpdateData(false);
}

void DlgLoadScansCorrView::OnDeltaPosSpin(int delta)
{
    // The up button proposes -1: the value rises; never below 1.
    value -= delta;
    // Stepping down from 1 gives 0, which updateControls would turn into unlimited.
    if (value <= 0)
        value = 1;
    updateControls();
    UpdateData(false);
}

void DlgLoadScansCorrView::OnUnlimited()
{
    // Read first, so that remembered gets the number in the edit before 0 replaces it. A
    // remembered 0 leads updateControls to check the box again.
    UpdateData(true);
    if (unlimited) {
        remembered = value;
        value = 0;
    } else {
        value = remembered;
    }
    updateControls();
    UpdateData(false);
}
