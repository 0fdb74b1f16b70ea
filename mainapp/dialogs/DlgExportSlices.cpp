/*
 * Keeps the slice options as plain fields and moves them between the export record, the controls
 * and the model. setSettings loads the fields in the display unit, DoDataExchange carries them to
 * and from the controls, and getSettings turns them back into a record, running a visitor over the
 * model for slices along planes. Button handlers refresh what is enabled and what the custom
 * button says. The fields, not the controls, are what getSettings reads.
 */
#include "DlgExportSlices.h"

#include "DlgPlanes.h"
#include "ExportSpinSteps.h"

#include <zylib/algo/SlicesCreatingVisitor.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/SpinButton.h>

#include <zybase/Module.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgExportSlices, PropBase, u"DlgExportSlices")

namespace {
enum : int {
    IdUseSlices = 8267, IdOneSlice = 8346, IdByPlanes = 8347, IdUseTomograph = 8273, IdTop = 8218, IdTopSpin = 8234,
    IdBottom = 8215, IdBottomSpin = 8228, IdXY = 8356, IdYZ = 8357, IdZX = 8358, IdCustom = 8359,
    IdThickness = 8220, IdThicknessSpin = 8348, IdRadius = 8216, IdRadiusSpin = 8230
};
} // namespace

DlgExportSlices::DlgExportSlices(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

// The record's direction is 0 for no slab, 1 to 3 for XY, YZ and ZX, and -1 for a custom plane;
// m_direction is the button's offset, 0 to 3. Record direction 2 thus gives m_direction 1 (YZ).
// Only -1 replaces the plane path held here.
void DlgExportSlices::setSettings(const ExportSettings &s)
{
    const LengthConverterOnUsage &c = getLengthConverter();
    m_exportSlices = (s.sliceDirection != 0 || s.slicesByPlanes) ? 1 : 0;
    if (s.sliceDirection == -1) {
        m_direction = 3;
        m_customPlanePath = s.customPlanePath;
    } else {
        m_direction = s.sliceDirection != 0 ? s.sliceDirection - 1 : 0;
    }
    m_useTomograph = s.sliceWithTomograph ? 1 : 0;
    m_sliceTop = c.convert(s.sliceTop, 6);
    m_sliceBottom = c.convert(s.sliceBottom, 6);
    m_sliceThickness = c.convert(s.sliceThickness, 6);
    m_maxSliceRadius = c.convert(s.maxSliceRadius, 6);
    m_mode = s.slicesByPlanes ? 1 : 0;
}

// Inverse of setSettings: m_direction 1 becomes 2 and 3 becomes -1. With slicing off, or by
// planes, the direction stays 0. Thickness and radius are written only for slices by planes;
// otherwise the record keeps its own.
void DlgExportSlices::getSettings(ExportSettings &s) const
{
    const LengthConverterOnUsage &c = getLengthConverter();
    s.sliceDirection = 0;
    if (m_exportSlices && m_mode == 0) {
        if (m_direction >= 0 && m_direction <= 2) {
            s.sliceDirection = m_direction + 1;
        } else if (m_direction == 3) {
            s.sliceDirection = -1;
            s.customPlanePath = m_customPlanePath;
        }
    }
    s.sliceWithTomograph = m_exportSlices && m_useTomograph;
    s.sliceTop = c.revertValue(m_sliceTop);
    s.sliceBottom = c.revertValue(m_sliceBottom);
    s.slicesByPlanes = m_exportSlices && m_mode == 1;
    // Cleared in every case, so a record collected before does not keep its old slices when the
    // mode changes.
    s.slices.clear();
    if (s.slicesByPlanes) {
        s.sliceThickness = c.revertValue(m_sliceThickness);
        s.maxSliceRadius = c.revertValue(m_maxSliceRadius);
        // the slices come from the model as it is now
        if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
            AllocMain lock(true, ctx);
            if (RootObject *root = ctx->getRoot()) {
                // The visitor takes thickness and radius from the record, so both must be
                // converted back before this line.
                SlicesCreatingVisitor v(s.slices, s.sliceThickness, s.maxSliceRadius);
                static_cast<const Object *>(root)->structureVisitor(v, true);
            }
        }
    }
}

bool DlgExportSlices::OnInitDialog()
{
    PropBase::OnInitDialog();
    for (int id : {IdUseSlices, IdUseTomograph, IdOneSlice, IdByPlanes})
        on<QAbstractButton>(id, &QAbstractButton::clicked, [this] { updateControls(); });
    for (int id : {IdXY, IdYZ, IdZX, IdCustom})
        on<QAbstractButton>(id, &QAbstractButton::clicked, [this, id] { onDirection(id); });
    // The handlers outlive this table, hence the copies of each row's values below. Top and bottom
    // may be negative (the bottom starts at -100), so only radius and thickness ask for the floor
    // at zero.
    const struct { int spin; double *member; double step; bool floor; } spins[] = {
        {IdTopSpin, &m_sliceTop, 0.1, false}, {IdBottomSpin, &m_sliceBottom, 0.1, false},
        {IdRadiusSpin, &m_maxSliceRadius, 0.1, true}, {IdThicknessSpin, &m_sliceThickness, 0.01, true}};
    for (const auto &s : spins) {
        double *member = s.member;
        const double step = s.step;
        const bool floor = s.floor;
        on<SpinButton>(s.spin, &SpinButton::deltaPos, [this, member, step, floor](int delta, bool *handled) {
            spin(*member, delta, step, floor);
            *handled = true;
        });
    }
    UpdateData(false);
    return true;
}

void DlgExportSlices::DoDataExchange(DataExchange &dx)
{
    dx.check(IdUseTomograph, m_useTomograph);
    dx.check(IdUseSlices, m_exportSlices);
    dx.number(IdRadius, m_maxSliceRadius);
    dx.number(IdThickness, m_sliceThickness);
    dx.radio(IdXY, m_direction);
    dx.radio(IdOneSlice, m_mode);
    dx.number(IdBottom, m_sliceBottom);
    dx.number(IdTop, m_sliceTop);
}

// Reads the controls first, so the enabling follows the click just made. With slicing off both
// flags are false and only the main switch stays usable.
void DlgExportSlices::updateControls()
{
    UpdateData(true);
    const bool single = m_exportSlices && m_mode == 0;
    const bool byPlanes = m_exportSlices && m_mode == 1;
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (QWidget *w = control(id))
                w->setEnabled(on);
    };
    enable({IdUseTomograph}, single);
    enable({IdOneSlice, IdByPlanes}, m_exportSlices != 0);
    enable({IdBottom, IdTop, IdTopSpin, IdBottomSpin, IdXY, IdYZ, IdZX}, single);
    // A stored plane path keeps the button usable even if the model has no plane now.
    enable({IdCustom}, single && (!m_customPlanePath.isEmpty() || modelHasPlane()));
    if (auto *custom = item<QAbstractButton>(IdCustom))
        custom->setText(customCaption().toQString());
    enable({IdRadius, IdThickness, IdRadiusSpin, IdThicknessSpin}, byPlanes);
}

bool DlgExportSlices::modelHasPlane()
{
    return !DlgPlanes::planePaths().isEmpty();
}

void DlgExportSlices::onDirection(int id)
{
    // The four ids are consecutive: 8358 (ZX) gives 2, 8359 (Custom) gives 3.
    m_direction = id - IdXY;
    if (id == IdCustom) {
        SmartPtr<DlgPlanes> planes(
            new DlgPlanes(m_customPlanePath, window(), DlgTemplate{DlgPlanes::Class()->getName(), 0}, getModule()));
        // Cancelling keeps the earlier path, so a plane chosen before stays in force.
        if (planes->DoModal() == 1)
            m_customPlanePath = planes->result();
        if (m_customPlanePath.isEmpty()) {
            // Nothing chosen: back to XY (its click runs this again).
            if (auto *xy = item<QAbstractButton>(IdXY))
                xy->click();
            else
                m_direction = 0;
            return;
        }
    }
    if (auto *custom = item<QAbstractButton>(IdCustom))
        custom->setText(customCaption().toQString());
}

QPixmap DlgExportSlices::directionIcon(const Module *module, int index)
{
    // One picture of 32 x 30 per direction, side by side: XY, YZ, ZX.
    const std::optional<QByteArray> bytes =
        module ? module->loadResource(QStringLiteral("EXPORT_REFPLANE.svg"), QStringLiteral("bitmaps")) : std::nullopt;
    QImage strip;
    // Three pictures of 32 need 96 pixels; index 2 copies columns 64 to 95. On a null result
    // onShow leaves the button its text.
    if (!bytes || !strip.loadFromData(*bytes) || strip.width() < 96 || index < 0 || index > 2)
        return {};
    return QPixmap::fromImage(strip.copy(index * 32, 0, 32, strip.height()));
}

// Looks the plane up on each call, so a renamed plane shows its present name; a path that no
// longer leads to a Plane falls back to the button's own text.
String DlgExportSlices::customCaption() const
{
    if (!m_customPlanePath.isEmpty())
        if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
            AllocMain lock(true, ctx);
            if (RootObject *root = ctx->getRoot())
                if (auto *plane = dynamic_cast<Plane *>(root->inqObserver(m_customPlanePath)))
                    return plane->getName();
        }
    return m_customCaption.isEmpty() ? String(u"Custom") : m_customCaption;
}

void DlgExportSlices::spin(double &member, int delta, double step, bool floorAtZero)
{
    // Takes in typed text before stepping from it; if that fails, nothing is stepped or written
    // back.
    if (!UpdateData(true))
        return;
    member = ExportSpinSteps::sliceStep(member, delta, step, floorAtZero);
    UpdateData(false);
}

void DlgExportSlices::onShow()
{
    // Has to come before updateControls, which may put the plane's name on the button; read after
    // that, the name would pass for the button's own text.
    if (m_customCaption.isEmpty()) {
        auto *custom = item<QAbstractButton>(IdCustom);
        m_customCaption = custom ? String(custom->text()) : String(u"custom");
    }
    for (int i = 0; i < 3; ++i) {
        auto *button = item<QAbstractButton>(IdXY + i);
        const QPixmap icon = directionIcon(getModule(), i);
        if (!button || icon.isNull())
            continue;
        // The picture says it; the name stays as the tooltip.
        if (!button->text().isEmpty())
            button->setToolTip(button->text());
        // On the next show the text is already empty, which is why the tooltip is set only from a
        // text that is not.
        button->setText(QString());
        button->setIcon(icon);
        button->setIconSize(icon.size());
    }
    const String unit = getLengthConverter().getUnitAbbrev(true);
    for (int id : {8318, 8319, 8321, 8323})
        if (auto *l = item<QLabel>(id))
            l->setText(unit);
    if (m_direction == 3 && m_customPlanePath.isEmpty())
        m_direction = 0;
    // The fields go out first because updateControls starts by reading the controls back, and old
    // contents would overwrite what setSettings loaded.
    UpdateData(false);
    updateControls();
}
