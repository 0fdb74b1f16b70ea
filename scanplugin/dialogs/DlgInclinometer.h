#pragma once
// The inclinometer dialog ("Scan:Inclinometer"): polls the scanner's
// inclinometer every 500 ms while the user lets it (one request out at a
// time, none while the plug-in scans), turns each reading into the X and Y
// tilt with the calibration the scanner's parameters carry, and shows them
// on the level page; the calibration page shows the calibration circle. Go
// sends the chosen command; "InclinometerCalib" follows the scanner's
// progress and reloads the calibration from the parameters it sends.
// Every notice is handled on the user-interface thread (DlgBase hands over
// those that arrive elsewhere).
#include "ScanPluginDlg.h"

#include <zylib/algo/InclinometerInterf.h>
#include <zylib/ui/PropBase.h>

#include <QPointF>
#include <QTimer>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ProgressBar;

class DlgInclinometerPage : public PropBase
{
    ZYLIB_CLASS(DlgInclinometerPage)
public:
    enum : int { IdZBar = 36967, IdXBar = 36968, IdYText = 36969, IdXText = 36970, IdCircle = 36971,
                 IdScanner = 36983, IdRangeX1 = 36984, IdRangeX2 = 36985, IdRangeY1 = 36986, IdRangeY2 = 36987,
                 IdRangeSel = 36988 };
    explicit DlgInclinometerPage(PropertySheet *sheet);

    double xTilt = 0, yTilt = 0; // degrees
    bool hasData = false;
    // The range drawn last (the chosen one, or the automatic one).
    double range() const { return m_range; }
    bool automaticRange() const;
    void paint(QWidget *on);

protected:
    bool OnInitDialog() override;

private:
    double m_range = 3.5;
};

class DlgCalibrationPage : public PropBase
{
    ZYLIB_CLASS(DlgCalibrationPage)
public:
    enum : int { IdCalibCircle = 36972, IdRadius = 36973, IdDeviation = 36974, IdPhi0 = 36975, IdPhi0Dev = 36976 };
    explicit DlgCalibrationPage(PropertySheet *sheet);

    std::vector<QPointF> points;
    double radius = 0;
    String deviation, phi0, phi0Dev, radiusText;
    void paint(QWidget *on);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
};

class DlgInclinometerPropSheet : public PropertySheet
{
public:
    explicit DlgInclinometerPropSheet(QWidget *parent);
    DlgInclinometerPage level;
    DlgCalibrationPage calibration;
};

class DlgInclinometer : public ScanPluginDlg
{
    Q_OBJECT
    ZYLIB_CLASS(DlgInclinometer)
public:
    enum : int { IdClose = 2, IdPlaceholder = 36966, IdCommands = 36979, IdStart = 36980, IdStop = 36981,
                 IdGo = 36982, IdGet = 16397 };
    // The polling interval (tests shorten it).
    static int pollIntervalMs();
    static void setPollIntervalMs(int ms);

    DlgInclinometer(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgInclinometer() override;

    void OnGo();
    void OnStart();
    void OnStop();
    void onTick();
    int changedNotify(Observer *changed, Observer *source) override;

    bool isMeasuring() const { return m_measuring; }
    bool hasCalibration() const { return bool(m_calibration); }
    const InclinometerInterf *calibration() const { return m_calibration.get(); }
    DlgInclinometerPropSheet &sheet() { return *m_sheet; }
    ProgressBar *progressBar() const { return m_progress.get(); }
    int measureRequests() const { return m_requests; }
    int ticks() const { return m_ticks; }

protected:
    bool OnInitDialog() override;
    void getValues() override;
    void setValues() override;

private:
    void loadCalibration();
    void takeReading();
    void refreshDisplay();
    void observeMeasure(bool on);
    void observeProgress(bool on);
    void observeParameters(bool on);

    std::unique_ptr<DlgInclinometerPropSheet> m_sheet;
    std::unique_ptr<InclinometerInterf> m_calibration;
    std::unique_ptr<ProgressBar> m_progress;
    QTimer m_timer;
    bool m_measuring = false;
    bool m_observingMeasure = false, m_observingProgress = false, m_observingParameters = false;
    int m_requests = 0;
    int m_ticks = 0;
};

} // namespace Zyv4m8p0i23502t0
