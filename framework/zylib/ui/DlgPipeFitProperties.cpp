/*
 * Formats the measurements of a fitted pipe into a dialog's line edits, and lets a second dialog
 * edit the threshold of the edge detection. The pipe dialog pulls its texts from the fit when it
 * initialises. The threshold dialog reads the detector's shared settings at that point and writes
 * them back on OK.
 */
#include "DlgPipeFitProperties.h"

#include <zylib/algo/EdgeDetector.h>
#include <zylib/algo/PipeFit.h>

#include <QDoubleSpinBox>
#include <QLineEdit>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPipeFitProperties, DlgBase, u"DlgPipeFitProperties")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgEdgeDetectorSettings, DlgBase, u"DlgEdgeDetectorSettings")

DlgPipeFitProperties::DlgPipeFitProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                           int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

QString DlgPipeFitProperties::text(int id) const
{
    // The fit is looked up again on each call. An object of another class, or a fit that has no
    // pipe, gives an empty text.
    auto *fit = classCast<PipeFitSVD>(getObject());
    Pipe *pipe = fit ? fit->getPipe() : nullptr;
    if (!pipe)
        return QString();
    // With 3 decimals the vector (1, 2.5, 0) becomes "1.000, 2.500, 0.000".
    auto vec = [](const Vec3d<double> &v, int decimals) {
        return QStringLiteral("%1, %2, %3")
            .arg(v.x, 0, 'f', decimals)
            .arg(v.y, 0, 'f', decimals)
            .arg(v.z, 0, 'f', decimals);
    };
    switch (id) {
    case IdRadius:
        return QStringLiteral("%1 m").arg(pipe->getRadius(), 0, 'f', 4);
    case IdDiameter:
        return QStringLiteral("%1 m").arg(2 * pipe->getRadius(), 0, 'f', 4);
    case IdLength:
        return QStringLiteral("%1 m").arg(pipe->getLength(), 0, 'f', 3);
    case IdPosition:
        return vec(pipe->getPosition(), 3);
    case IdAxis:
        return vec(pipe->getAxis(), 4);
    case IdRms:
        // The deviation is scaled from metres to millimetres: 0.00234 is shown as "2.34 mm".
        return QStringLiteral("%1 mm").arg(fit->getRms() * 1000, 0, 'f', 2);
    case IdPoints:
        return QString::number(fit->getNumPoints());
    default:
        return QString();
    }
}

bool DlgPipeFitProperties::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (getObject())
        setWindowTitle(QStringLiteral("Pipe Fit: ") + getObject()->getName().toQString());
    // Relies on the row ids being consecutive, 1001 to 1007. A new row needs an id inside this
    // range and a case in text(), or it stays blank.
    for (int id = IdRadius; id <= IdPoints; ++id)
        if (auto *edit = item<QLineEdit>(id))
            edit->setText(text(id));
    return true;
}

DlgEdgeDetectorSettings::DlgEdgeDetectorSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                                 int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

bool DlgEdgeDetectorSettings::OnInitDialog()
{
    DlgBase::OnInitDialog();
    // The spin box rounds to its own decimals and range, so OK without an edit can store a
    // slightly different threshold.
    if (auto *spin = item<QDoubleSpinBox>(IdThreshold))
        spin->setValue(EdgeDetector::settings().threshold);
    return true;
}

void DlgEdgeDetectorSettings::OnOK()
{
    if (auto *spin = item<QDoubleSpinBox>(IdThreshold))
        EdgeDetector::settings().threshold = spin->value();
    DlgBase::OnOK();
}

} // namespace Zyv4m8p0i23502t0
