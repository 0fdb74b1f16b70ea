/*
 * Serves several filter kinds with one class by means of a table of fields. Each Field links a
 * control, a settings name and a member of Params, and fieldsOf tells which of them a kind uses.
 * The constructor loads the remembered values, OnInitDialog copies them into the spin boxes, and
 * OnOK reads them back, brings them into range and stores them per user. After construction
 * m_params changes in OnOK alone.
 */
#include "DlgScanPointFilter.h"

#include <zybase/RegKeys.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Models.h>

#include <QDoubleSpinBox>

#include <cmath>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanPointFilter, DlgBase, u"DlgScanPointFilter")

namespace {

// One value of a form: its control, its settings name and its member.
struct Field {
    int id;
    const char16_t *name;
    // Both accessors speak double, so the same loops serve whole-number and fractional members.
    // They are plain function pointers, which the lambdas can become since they capture nothing.
    double (*get)(const ScanPointFilter::Params &);
    void (*set)(ScanPointFilter::Params &, double);
};

// A whole number in Params: set rounds, so 4.6 from the settings becomes 5.
const Field kGrid{DlgScanPointFilter::IdGridSize, u"GridSize",
                  [](const ScanPointFilter::Params &p) { return double(p.gridSize); },
                  [](ScanPointFilter::Params &p, double v) { p.gridSize = int(std::lround(v)); }};
const Field kDifference{DlgScanPointFilter::IdRangeDifference, u"RangeDifference",
                        [](const ScanPointFilter::Params &p) { return p.maxRangeDifference; },
                        [](ScanPointFilter::Params &p, double v) { p.maxRangeDifference = v; }};
const Field kShare{DlgScanPointFilter::IdAgreeingShare, u"AgreeingShare",
                   [](const ScanPointFilter::Params &p) { return p.minAgreeingShare; },
                   [](ScanPointFilter::Params &p, double v) { p.minAgreeingShare = v; }};
const Field kMin{DlgScanPointFilter::IdMinDistance, u"MinDistance",
                 [](const ScanPointFilter::Params &p) { return p.minDistance; },
                 [](ScanPointFilter::Params &p, double v) { p.minDistance = v; }};
const Field kMax{DlgScanPointFilter::IdMaxDistance, u"MaxDistance",
                 [](const ScanPointFilter::Params &p) { return p.maxDistance; },
                 [](ScanPointFilter::Params &p, double v) { p.maxDistance = v; }};
const Field kDark{DlgScanPointFilter::IdDarkPercent, u"DarkPercent",
                  [](const ScanPointFilter::Params &p) { return p.darkPercent; },
                  [](ScanPointFilter::Params &p, double v) { p.darkPercent = v; }};

const Field kOutlier{DlgScanPointFilter::IdOutlierFactor, u"OutlierFactor",
                     [](const ScanPointFilter::Params &p) { return p.outlierFactor; },
                     [](ScanPointFilter::Params &p, double v) { p.outlierFactor = v; }};
const Field kSkyElevation{DlgScanPointFilter::IdSkyElevation, u"SkyElevation",
                          [](const ScanPointFilter::Params &p) { return p.skyElevation; },
                          [](ScanPointFilter::Params &p, double v) { p.skyElevation = v; }};
const Field kSkyDistance{DlgScanPointFilter::IdSkyDistance, u"SkyDistance",
                         [](const ScanPointFilter::Params &p) { return p.skyDistance; },
                         [](ScanPointFilter::Params &p, double v) { p.skyDistance = v; }};
const Field kNeighbours{DlgScanPointFilter::IdMaxNeighbours, u"MaxNeighbours",
                        [](const ScanPointFilter::Params &p) { return double(p.maxNeighbours); },
                        [](ScanPointFilter::Params &p, double v) { p.maxNeighbours = int(std::lround(v)); }};
const Field kJump{DlgScanPointFilter::IdMinJump, u"MinJump",
                  [](const ScanPointFilter::Params &p) { return p.minJump; },
                  [](ScanPointFilter::Params &p, double v) { p.minJump = v; }};

// The values a kind's form shows, and the prefix of their settings names
// (Stray and Smooth keep their neighbourhoods apart).
std::vector<Field> fieldsOf(ScanPointFilter::Kind kind)
{
    // The first entry of a list gets the focus when the dialog opens. With no default branch, a
    // compiler can warn about a new kind that is not handled.
    switch (kind) {
    case ScanPointFilter::Stray: return {kGrid, kDifference, kShare};
    case ScanPointFilter::DistanceZone: return {kMin, kMax};
    case ScanPointFilter::Dark: return {kDark};
    case ScanPointFilter::Smooth: return {kGrid, kDifference};
    case ScanPointFilter::Outlier: return {kGrid, kOutlier};
    case ScanPointFilter::FastStray: return {kDifference, kShare};
    case ScanPointFilter::Sky: return {kSkyElevation, kSkyDistance};
    case ScanPointFilter::WhiteNoise: return {kGrid, kNeighbours};
    case ScanPointFilter::Streak: return {kJump, kDifference};
    case ScanPointFilter::GreyDistortion: return {kGrid, kDark, kDifference};
    case ScanPointFilter::Lambda30:
    case ScanPointFilter::Lambda120:
    case ScanPointFilter::Lambda960: break;
    }
    return {};
}

const char16_t *nameOf(ScanPointFilter::Kind kind)
{
    // The name is part of both the form's name and the settings names, so changing one needs a
    // matching form and leaves stored values behind. It can differ from the enumerator: FastStray
    // is StrayCombination.
    switch (kind) {
    case ScanPointFilter::Stray: return u"Stray";
    case ScanPointFilter::DistanceZone: return u"DistanceZone";
    case ScanPointFilter::Dark: return u"DarkPoints";
    case ScanPointFilter::Smooth: return u"Smooth";
    case ScanPointFilter::Outlier: return u"Outlier";
    case ScanPointFilter::FastStray: return u"StrayCombination";
    case ScanPointFilter::Sky: return u"Sky";
    case ScanPointFilter::WhiteNoise: return u"WhiteNoise";
    case ScanPointFilter::Streak: return u"Streak";
    case ScanPointFilter::GreyDistortion: return u"DistanceGreyDelay";
    case ScanPointFilter::Lambda30: return u"Lambda30";
    case ScanPointFilter::Lambda120: return u"Lambda120";
    case ScanPointFilter::Lambda960: return u"Lambda960";
    }
    return u"";
}

RegKeys settingsKey()
{
    // Models::instance() and the application may both be null, and the application may have no
    // name; a fixed name is used then.
    const AppInterface *app = Models::instance() ? Models::instance()->getAppInterface() : nullptr;
    const String appName(app && app->getAppName() ? app->getAppName() : u"PLOVA");
    return RegKeys(String(u"Software\\Dorv\\") + appName + String(u"\\Settings\\ScanPointFilters"),
                   HKEY_CURRENT_USER);
}

} // namespace

// templateOf and remembered are static, so they can run before the base class and the members
// exist.
DlgScanPointFilter::DlgScanPointFilter(Kind kind, QWidget *parent, const Module *module)
    : DlgBase(parent, templateOf(kind), module), m_kind(kind), m_params(remembered(kind))
{
}

DlgTemplate DlgScanPointFilter::templateOf(Kind kind)
{
    // Dark, for example, gives DlgFilterDarkPoints.
    return DlgTemplate{String(u"DlgFilter") + String(nameOf(kind)), 0};
}

DlgScanPointFilter::Params DlgScanPointFilter::remembered(Kind kind)
{
    Params p;
    const RegKeys key = settingsKey();
    for (const Field &f : fieldsOf(kind)) {
        bool ok = false;
        // The kind's name comes first: StrayGridSize and SmoothGridSize are separate values.
        const double v = key.queryKey(String(nameOf(kind)) + String(f.name)).toDouble(&ok);
        // An infinity or a NaN is refused before set, as lround has no usable result for it.
        if (ok && std::isfinite(v))
            f.set(p, v);
    }
    return ScanPointFilter::sane(p);
}

void DlgScanPointFilter::remember(Kind kind, const Params &params)
{
    const RegKeys key = settingsKey();
    for (const Field &f : fieldsOf(kind))
        key.setKey(String(nameOf(kind)) + String(f.name), String::number(f.get(params)));
}

bool DlgScanPointFilter::OnInitDialog()
{
    DlgBase::OnInitDialog();
    // QDoubleSpinBox fits the number to its own range and decimals, so the box can show something
    // other than m_params.
    for (const Field &f : fieldsOf(m_kind))
        if (auto *spin = item<QDoubleSpinBox>(f.id))
            spin->setValue(f.get(m_params));
    const std::vector<Field> fields = fieldsOf(m_kind);
    if (auto *first = fields.empty() ? nullptr : item<QDoubleSpinBox>(fields.front().id)) {
        // The text is selected so that typing replaces it. False is returned exactly when the
        // focus was set here.
        first->setFocus();
        first->selectAll();
        return false;
    }
    return true;
}

void DlgScanPointFilter::OnOK()
{
    // Starts from the current values, so a field whose control is not on the form keeps its value.
    Params p = m_params;
    for (const Field &f : fieldsOf(m_kind))
        if (auto *spin = item<QDoubleSpinBox>(f.id)) {
            // Turns text that is still being typed into the value; without it value() could give
            // the earlier number.
            spin->interpretText();
            f.set(p, spin->value());
        }
    // One corrected set goes to both params() and the settings, before the base class handles OK.
    m_params = ScanPointFilter::sane(p);
    remember(m_kind, m_params);
    DlgBase::OnOK();
}
