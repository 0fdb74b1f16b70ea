#pragma once
// Options page "Language": the system's language (automatic) or one of eight
// user-interface languages (manual), stored as the language's three-letter
// code in application attribute 140 ("" for automatic) and taking effect at
// the next start. The languages come from a fixed table of ours (native and
// English name, code). The page reads the stored language when its list is
// first filled; a page never shown stores nothing.
#include <zylib/ui/PropBase.h>

#include <vector>

class DlgLanguageAdvancedOptions;

class DlgLanguagePage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgLanguagePage)
public:
    enum : int { IdAutomatic = 8363, IdManual = 8365, IdList = 8366, IdAdvanced = 8380 };
    enum : int { NoLanguage = 0xFFFF };
    DlgLanguagePage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    struct Language
    {
        int id;                 // the language identifier
        const char16_t *native; // its name in itself
        const char16_t *english;
        const char16_t *code; // three letters, as attribute 140 stores it
    };
    // The eight languages, in the table's order.
    static const std::vector<Language> &languages();
    // "Deutsch (German)".
    static Zy::String itemText(const Language &language);
    // The identifier whose code is `code` (exactly), NoLanguage for none or "".
    static int findLanguage(const Zy::String &code);
    // The code of identifier `id`; "" for an unknown one.
    static Zy::String languageCode(int id);

    void storeSettings();
    // 0 automatic, 1 manual.
    int mode() const { return m_mode; }
    // Opens a further advanced-options dialog (modeless) on this page.
    DlgLanguageAdvancedOptions *openAdvancedOptions();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void fillList();
    void enableList(bool on);

    int m_mode = 0;
};
