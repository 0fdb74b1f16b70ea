#pragma once
// Export page "POD": compression accuracy and spatial-filter accuracy (held
// in metres, shown in the display length unit), normal generation (-1
// sharpest .. 1 smoothest, seven steps) and the filter strategy. Values
// outside their ranges are never taken, neither from a record nor from the
// controls.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgPointoolsProp : public Zy::PropBase
{
    ZYLIB_CLASS(DlgPointoolsProp)
public:
    DlgPointoolsProp(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;

    float compressionAccuracy() const { return m_compression; }
    float normalGeneration() const { return m_normal; }
    int filterStrategy() const { return m_strategy; }
    float filterAccuracy() const { return m_filterAccuracy; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    void exchangeAccuracy(Zy::DataExchange &dx, int id, float &member);
    void enableFilterAccuracy(int strategy);
    void accuracySpin(int editId, float member, int delta, bool compression);

    float m_compression = 0;
    float m_normal = 0;
    int m_strategy = 0;
    float m_filterAccuracy = 0;
};
