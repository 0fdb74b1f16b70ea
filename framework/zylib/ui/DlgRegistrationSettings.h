#pragma once
// The settings dialogs of the registration functions (opened modeless from
// the options' "Matching" page): each shows its record as it was when made and
// writes it on OK; Cancel changes nothing. A text that is not a number keeps
// the dialog open (the user is told) and changes nothing either.
#include <zylib/ui/DlgBase.h>

namespace Zyv4m8p0i23502t0 {

class DlgPlaceScanSettings : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgPlaceScanSettings)
public:
    enum : int { IdSearchRadius = 1001, IdClusterInternal = 1002, IdClusterToOutside = 1003 };
    DlgPlaceScanSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

protected:
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    double m_radius = 0;
    int m_internal = 0, m_outside = 0;
};

class DlgExpandPlaneSettings : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgExpandPlaneSettings)
public:
    enum : int { IdMaxGrow = 1001 };
    DlgExpandPlaneSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

protected:
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    int m_maxGrow = 0;
};

class DlgMatchSphereSettings : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgMatchSphereSettings)
public:
    enum : int { IdOutlierFactor = 1001 };
    DlgMatchSphereSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

protected:
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    double m_factor = 0;
};

class DlgColorizeSettings : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgColorizeSettings)
public:
    enum : int { IdMaxDistance = 1001 };
    DlgColorizeSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

protected:
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    double m_maxDistance = 0;
};

} // namespace Zyv4m8p0i23502t0
