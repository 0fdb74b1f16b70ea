/*
 * Shows how far the selected scan points lie from the coordinate origin: count, mean, spread,
 * extremes and the offset from a reference distance the user types. setSelection computes the
 * statistics once and keeps them; showValues writes them to the fields through text, which does
 * all the formatting. Typing a reference changes the offset field alone, without reading the
 * points again.
 */
#include "DlgCalibDistance.h"

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>

#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgCalibDistance, DlgBase, u"DlgCalibDistance")

DlgCalibDistance::DlgCalibDistance(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

DlgCalibDistance::Statistics DlgCalibDistance::statistics(PtSelectionBase *selection, double lockTimeout)
{
    Statistics s;
    SmartPtr<PtReference> ref(new PtReference);
    ref->setSelectionData(selection);
    PointSet *points = ref->getPointSet();
    if (!points)
        return s;
    std::vector<PtReference::Point> picked;
    {
        // The lock covers only the copying of the points, and the arithmetic runs on the copy. If
        // the lock is not had within the timeout, the result is marked busy instead of looking
        // like an empty selection.
        PtDataAccessLock lock(points, PtDataAccessLock::TryWithTimeout, lockTimeout);
        if (!lock.isLocked()) {
            s.busy = true;
            return s;
        }
        picked = ref->selectedPoints();
    }
    if (picked.empty())
        return s;
    // Two passes about the mean: no loss of precision for distances far
    // larger than their spread.
    double sum = 0;
    s.min = HUGE_VAL;
    s.max = 0;
    std::vector<double> d;
    d.reserve(picked.size());
    for (const PtReference::Point &p : picked) {
        d.push_back(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
        sum += d.back();
        s.min = std::min(s.min, d.back());
        s.max = std::max(s.max, d.back());
    }
    s.count = (long long)d.size();
    s.mean = sum / double(d.size());
    double sq = 0;
    for (double v : d)
        sq += (v - s.mean) * (v - s.mean);
    // Sample deviation, dividing by n - 1; a single point gives 0 instead of a division by zero.
    // Distances 10.001 and 10.003 have the mean 10.002 and a sigma of about 0.001414, shown as
    // 1.41 mm.
    s.sigma = d.size() > 1 ? std::sqrt(sq / double(d.size() - 1)) : 0.0;
    return s;
}

void DlgCalibDistance::setSelection(PtSelectionBase *selection)
{
    m_selection = selection;
    m_stats = statistics(selection);
    // Before the first show nothing is written; OnInitDialog then shows the stored statistics.
    if (isWindowCreated())
        showValues();
}

QString DlgCalibDistance::text(int id) const
{
    // Answered before the test for no points, so the count field can show 0 or the busy text while
    // the others stay empty.
    if (id == IdCount)
        return m_stats.busy ? QStringLiteral("The scan's points are busy.") : QString::number(m_stats.count);
    if (m_stats.count == 0)
        return QString();
    auto metres = [](double m) { return QStringLiteral("%1 m").arg(m, 0, 'f', 4); };
    switch (id) {
    case IdMean:
        return metres(m_stats.mean);
    case IdSigma:
        return QStringLiteral("%1 mm").arg(m_stats.sigma * 1000, 0, 'f', 2);
    case IdMin:
        return metres(m_stats.min);
    case IdMax:
        return metres(m_stats.max);
    case IdOffset:
        // Positive when the scan measures too long: mean 10.002 against reference 10 gives 2.00
        // mm.
        return m_reference > 0 ? QStringLiteral("%1 mm").arg((m_stats.mean - m_reference) * 1000, 0, 'f', 2) : QString();
    default:
        return QString();
    }
}

void DlgCalibDistance::showValues()
{
    for (int id : {IdCount, IdMean, IdSigma, IdMin, IdMax, IdOffset})
        if (auto *edit = item<QLineEdit>(id))
            edit->setText(text(id));
}

bool DlgCalibDistance::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *reference = item<QLineEdit>(IdReference)) {
        // Metres; a text that is no positive number shows no offset.
        connect(reference, &QLineEdit::textChanged, this, [this](const QString &t) {
            bool ok = false;
            const double v = QLocale().toDouble(t.trimmed(), &ok);
            // 0 stands for no reference, which text tests before it gives an offset.
            m_reference = ok && v > 0 && std::isfinite(v) ? v : 0.0;
            if (auto *edit = item<QLineEdit>(IdOffset))
                edit->setText(text(IdOffset));
        });
    }
    showValues();
    return true;
}

} // namespace Zyv4m8p0i23502t0
