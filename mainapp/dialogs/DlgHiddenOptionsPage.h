#pragma once
// The options pages shown only on request (Shift held as the command ran):
// "Special" (memory-saving mode and five display options), "Internals" (the
// log file) and, where this machine allows it, "Adminstration Mode" (set at
// once on a click, whatever the dialog does afterwards).
#include <zylib/ui/PropBase.h>

class DlgHiddenOptionsPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgHiddenOptionsPage)
public:
    enum : int {
        IdMinimizedMemory = 8337, IdGuiAnimations = 8361, IdViewsFolder = 8362, IdHiddenObjects = 8416,
        IdMarkOnlyFilteredOut = 8364, IdOverlap = 8415
    };
    DlgHiddenOptionsPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings();
    // After the View page's record: the overlap flag set here stays.
    void storeSettings();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    int m_memory = 0;
    int m_animations = 0;
    int m_viewsFolder = 0;
    int m_hiddenObjects = 0;
    int m_markOnlyFilteredOut = 0;
    int m_overlap = 0;
};

class DlgInternalsPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgInternalsPage)
public:
    enum : int { IdUseLogFile = 8367, IdLogFileName = 8368, IdLogPrompt = 8369 };
    enum : unsigned { StrPromptTitle = 45410, StrPromptFilter = 6608 };
    DlgInternalsPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings();
    // Only when the page was shown: the log file and its state, then what
    // the log reports is shown.
    void storeSettings();

    bool logOn() const { return m_logOn != 0; }
    const Zy::String &logFileName() const { return m_fileName; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void promptLogFile();

    int m_logOn = 0;
    Zy::String m_fileName;
};

class DlgAdminModePage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgAdminModePage)
public:
    enum : int { IdAdminMode = 8335 };
    DlgAdminModePage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    int m_adminMode = 0;
};
