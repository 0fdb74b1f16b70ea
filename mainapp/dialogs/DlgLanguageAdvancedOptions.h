#pragma once
// "Advanced Language Options": which parts of the program's data are
// translated into the user-interface language. One switch per line of
// program string 6615, item i owning bit i mod 32 of application attribute
// 141; bit 0 "Apply Model Data Translation" (the model's display names, see
// ModelTranslation). OK writes the attribute and the settings file only
// when the switches changed; "Defaults" ticks every item without storing.
#include <zylib/ui/DlgBase.h>

#include <cstdint>

class DlgLanguageAdvancedOptions : public Zy::DlgBase
{
    ZYLIB_CLASS(DlgLanguageAdvancedOptions)
public:
    enum : int { IdSwitches = 8379, IdDefaults = 3 };
    enum : unsigned { StrSwitches = 6615 };
    DlgLanguageAdvancedOptions(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
                               int sizePercent = 100);

    std::int32_t switches() const { return m_switches; }
    // "Defaults", as the button does.
    void defaults();
    // OK without closing, as the dialog's apply step.
    void apply() { setValues(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    std::int32_t m_switches = -1;
};
