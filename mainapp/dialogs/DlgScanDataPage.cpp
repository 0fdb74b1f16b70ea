/*
 * Moves the scan-loading options between the application attributes, the members and the controls.
 * loadSettings fills the members, the handlers change them and storeSettings writes them back.
 * m_size leads: refresh derives the unlimited flag from it, so a handler that changes it calls
 * refresh and then UpdateData(false).
 */
#include "DlgScanDataPage.h"

#include <zybase/MathHelpers.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanDataPage, PropBase, u"DlgScanDataPage")

DlgScanDataPage::DlgScanDataPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

int DlgScanDataPage::millionsOf(int points)
{
    // 1,600,000 points give 2, and storing that writes 2,000,000, so a load and store can change
    // the attribute.
    return int(roundHalfAway(points * 1e-6));
}

int DlgScanDataPage::pointsOf(int millions)
{
    // Clamped before the multiplication: the highest result is 1,000,000,000, which a 32-bit int
    // holds.
    return int(roundHalfAway(std::clamp(millions, 0, int(MaxMillions)) * 1e6));
}

void DlgScanDataPage::loadSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMain lock(true);
    m_size = millionsOf(app->intAttr(AppInterface::AttrMaxScanSize));
    m_auto = app->intAttr(AppInterface::AttrAutoMaxScanSize);
    m_saveModified = app->intAttr(AppInterface::AttrSaveModifiedScanPoints);
    m_fullColor = app->intAttr(AppInterface::AttrColorizeAllScanPoints);
    m_color = app->intAttr(AppInterface::AttrLoadScanColor) != 0 ? 1 : 0;
    m_projectSelector = app->intAttr(AppInterface::AttrUseProjectSelector);
    m_sdTransfer = app->intAttr(AppInterface::AttrAutoSDTransfer);
    m_unlimited = m_size > 0 ? 0 : 1;
    // Before the window exists only the members are set; OnInitDialog later carries out the same
    // three calls.
    if (hasWindow()) {
        showColourChoice();
        refresh();
        UpdateData(false);
    }
}

void DlgScanDataPage::storeSettings()
{
    AppInterface *app = AppInterface::the();
    if (!app)
        return;
    AllocMainAll lock(true);
    // Unlimited has no attribute of its own and is written as a size of 0. The controls are not
    // read here.
    app->setAttrValue(AppInterface::AttrMaxScanSize, pointsOf(m_size));
    app->setAttrValue(AppInterface::AttrAutoMaxScanSize, m_auto);
    app->setAttrValue(AppInterface::AttrSaveModifiedScanPoints, m_saveModified);
    app->setAttrValue(AppInterface::AttrColorizeAllScanPoints, m_fullColor);
    app->setAttrValue(AppInterface::AttrLoadScanColor, m_color);
    app->setAttrValue(AppInterface::AttrUseProjectSelector, m_projectSelector ? 1 : 0);
    app->setAttrValue(AppInterface::AttrAutoSDTransfer, m_sdTransfer ? 1 : 0);
}

void DlgScanDataPage::refresh()
{
    if (m_size > 0) {
        m_unlimited = 0;
    } else {
        m_size = 0;
        m_unlimited = 1;
        // Automatic adjustment does not go together with unlimited, so a size of 0 clears its box
        // at the next UpdateData(false).
        m_auto = 0;
    }
    if (QWidget *edit = control(IdSize))
        edit->setEnabled(m_size > 0);
}

void DlgScanDataPage::showColourChoice()
{
    // The colour is not part of DoDataExchange; the two radio buttons are set here. setChecked
    // does not emit clicked, so the click handlers do not call themselves.
    if (auto *r = item<QRadioButton>(m_color ? IdColor : IdGrey))
        r->setChecked(true);
}

bool DlgScanDataPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    if (auto *spin = item<SpinButton>(IdSizeSpin)) {
        spin->setBuddy(item<QLineEdit>(IdSize));
        spin->setRange(0, MaxMillions);
    }
    on<SpinButton>(IdSizeSpin, &SpinButton::deltaPos, [this](int delta, bool *handled) {
        // A step by hand ends automatic adjustment. refresh disables just the edit at 0, so an up
        // step from there gives 0 - (-1) = 1 and turns the limit on again.
        m_auto = 0;
        // The control proposes -1 for its up arrow; the range rises upwards.
        m_size = std::clamp(m_size - delta, 0, int(MaxMillions));
        refresh();
        UpdateData(false);
        *handled = true;
    });
    on<QLineEdit>(IdSize, &QLineEdit::editingFinished, [this] {
        if (UpdateData(true)) {
            refresh();
            UpdateData(false);
        }
    });
    on<QCheckBox>(IdAutoSize, &QCheckBox::clicked, [this] {
        if (!UpdateData(true))
            return;
        if (m_auto) {
            AppInterface *app = AppInterface::the();
            // Without an application the size becomes 0, and refresh then checks unlimited and
            // clears the automatic box.
            m_size = std::clamp(millionsOf(app ? app->evaluateMaxScanSizeSuggestion() : 0), 0, int(MaxMillions));
            refresh();
            UpdateData(false);
        }
    });
    on<QCheckBox>(IdUnlimited, &QCheckBox::clicked, [this] {
        if (!UpdateData(true))
            return;
        if (m_unlimited) {
            m_size = 0;
        } else if (AppInterface *app = AppInterface::the()) {
            const int stored = app->intAttr(AppInterface::AttrMaxScanSize);
            // Takes the limit from the attribute, not the one last shown; a stored 0 starts again
            // at 1 million.
            m_size = millionsOf(stored == 0 ? 1'000'000 : stored);
        }
        refresh();
        UpdateData(false);
    });
    on<QRadioButton>(IdGrey, &QRadioButton::clicked, [this] {
        m_color = 0;
        showColourChoice();
        UpdateData(false);
    });
    on<QRadioButton>(IdColor, &QRadioButton::clicked, [this] {
        m_color = 1;
        showColourChoice();
        UpdateData(false);
    });
    refresh();
    showColourChoice();
    UpdateData(false);
    return true;
}

void DlgScanDataPage::DoDataExchange(DataExchange &dx)
{
    // A copy takes the number, so a failed read leaves m_size and the boxes' members as they were.
    int size = m_size;
    dx.integer(IdSize, size);
    if (dx.failed())
        return;
    if (dx.isSave()) {
        // The field takes what the up-down allows: larger numbers would not
        // fit attribute 24 once multiplied into points.
        m_size = std::clamp(size, 0, int(MaxMillions));
    }
    dx.check(IdUnlimited, m_unlimited);
    dx.check(IdAutoSize, m_auto);
    dx.check(IdSaveModified, m_saveModified);
    dx.check(IdFullColor, m_fullColor);
    dx.check(IdProjectSelector, m_projectSelector);
    dx.check(IdSdTransfer, m_sdTransfer);
}
