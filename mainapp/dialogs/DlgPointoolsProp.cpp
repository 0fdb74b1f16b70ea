/*
 * Edits four export values and keeps the last valid one of each. setSettings and getSettings move
 * them between the record and the members, while DoDataExchange moves them between the members and
 * the controls. The accuracies pass through the length converter in both directions. The up-down
 * buttons and the strategy box act on the controls alone, so their result reaches the members at
 * the next save.
 */
#include "DlgPointoolsProp.h"

#include "ExportSpinSteps.h"

#include <zybase/MathHelpers.h>
#include <zylib/ui/SpinButton.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPointoolsProp, PropBase, u"DlgPointoolsProp")

namespace {
enum : int {
    IdCompression = 8381, IdCompressionSpin = 8382, IdNormal = 8383, IdStrategy = 8384, IdFilter = 8385,
    IdFilterSpin = 8386, IdUnit1 = 4133, IdUnit2 = 4134
};
} // namespace

DlgPointoolsProp::DlgPointoolsProp(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgPointoolsProp::setSettings(const ExportSettings &s)
{
    // A value out of range is skipped and the member keeps what it had.
    if (s.podCompressionAccuracy >= 0)
        m_compression = s.podCompressionAccuracy;
    if (s.podNormalGeneration >= -1 && s.podNormalGeneration <= 1)
        m_normal = s.podNormalGeneration;
    if (s.podFilterStrategy >= 0 && s.podFilterStrategy <= 3)
        m_strategy = s.podFilterStrategy;
    if (s.podFilterAccuracy >= 0)
        m_filterAccuracy = s.podFilterAccuracy;
}

void DlgPointoolsProp::getSettings(ExportSettings &s) const
{
    // Copies the members without reading the controls, so an UpdateData(true) must come first for
    // edits to count.
    s.podCompressionAccuracy = m_compression;
    s.podNormalGeneration = m_normal;
    s.podFilterStrategy = m_strategy;
    s.podFilterAccuracy = m_filterAccuracy;
}

void DlgPointoolsProp::exchangeAccuracy(DataExchange &dx, int id, float &member)
{
    auto *edit = qobject_cast<QLineEdit *>(dx.control(id));
    if (!edit)
        return;
    const LengthConverterOnUsage &c = getLengthConverter();
    if (dx.isSave()) {
        const double v = c.revert(String(edit->text().left(255)), member);
        // Tested after narrowing to float, the form that is stored; a NaN fails the comparison
        // too.
        if (float(v) >= 0.0f)
            member = float(v);
    } else {
        edit->setText(c.convertText(member));
    }
}

void DlgPointoolsProp::DoDataExchange(DataExchange &dx)
{
    exchangeAccuracy(dx, IdCompression, m_compression);
    if (auto *normal = qobject_cast<QComboBox *>(dx.control(IdNormal))) {
        const int half = normal->count() / 2;
        if (dx.isSave()) {
            // A box with fewer than two entries would lead to a division by zero.
            if (half > 0) {
                // With seven entries half is 3: index 0 gives -1, index 3 gives 0 and index 5
                // gives about 0.67. No selection is index -1, which gives -1.33 and is refused
                // below.
                const float v = float(normal->currentIndex() - half) / float(half);
                if (v >= -1.0f && v <= 1.0f)
                    m_normal = v;
            }
        } else {
            // The way back from value to entry: 0.67 * 3 rounds to 2, so index 5. A value between
            // two steps, such as 0.5, also shows index 5 and becomes 0.67 at the next save.
            const int i = half + int(roundHalfAway(double(half) * m_normal));
            if (i >= 0 && i < normal->count() && normal->currentIndex() != i)
                normal->setCurrentIndex(i);
        }
    }
    if (auto *strategy = qobject_cast<QComboBox *>(dx.control(IdStrategy))) {
        if (dx.isSave()) {
            const int i = strategy->currentIndex();
            if (i >= 0 && i <= 3)
                m_strategy = i;
        } else if (m_strategy >= 0 && m_strategy < strategy->count() && strategy->currentIndex() != m_strategy) {
            strategy->setCurrentIndex(m_strategy);
        }
    }
    exchangeAccuracy(dx, IdFilter, m_filterAccuracy);
}

void DlgPointoolsProp::enableFilterAccuracy(int strategy)
{
    for (int id : {IdFilter, IdFilterSpin})
        if (QWidget *w = control(id))
            w->setEnabled(strategy != 0);
}

bool DlgPointoolsProp::OnInitDialog()
{
    PropBase::OnInitDialog();
    UpdateData(false);
    if (auto *spin = item<SpinButton>(IdCompressionSpin))
        spin->setBuddy(item<QLineEdit>(IdCompression));
    if (auto *spin = item<SpinButton>(IdFilterSpin))
        spin->setBuddy(item<QLineEdit>(IdFilter));
    // The strategy was set before its signal is connected, so the enabling needs this first call.
    enableFilterAccuracy(m_strategy);
    on<QComboBox>(IdStrategy, &QComboBox::currentIndexChanged, [this](int i) {
        if (i >= 0 && i <= 3)
            enableFilterAccuracy(i);
    });
    on<SpinButton>(IdCompressionSpin, &SpinButton::deltaPos, [this](int delta, bool *handled) {
        accuracySpin(IdCompression, m_compression, delta, true);
        *handled = true;
    });
    on<SpinButton>(IdFilterSpin, &SpinButton::deltaPos, [this](int delta, bool *handled) {
        accuracySpin(IdFilter, m_filterAccuracy, delta, false);
        *handled = true;
    });
    return true;
}

// Changes only the text; the next save takes it.
void DlgPointoolsProp::accuracySpin(int editId, float member, int delta, bool compression)
{
    auto *edit = item<QLineEdit>(editId);
    if (!edit)
        return;
    const LengthConverterOnUsage &c = getLengthConverter();
    // Steps from the text, not from the member, so that repeated clicks add up while the member is
    // still unchanged.
    const double v = c.revert(String(edit->text()), member);
    const double next = compression ? ExportSpinSteps::podCompressionStep(v, delta)
                                    : ExportSpinSteps::podFilterStep(v, delta);
    edit->setText(c.convertText(next));
}

void DlgPointoolsProp::onShow()
{
    // Labels and numbers are refreshed together, as both depend on the current display unit.
    const String unit = getLengthConverter().getUnitAbbrev(true);
    for (int id : {IdUnit1, IdUnit2})
        if (auto *l = item<QLabel>(id))
            l->setText(unit);
    UpdateData(false);
}
