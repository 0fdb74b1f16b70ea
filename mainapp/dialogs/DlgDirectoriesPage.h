#pragma once
// Options page "Folder": the web publishing's local projects folder (or
// whether it follows the last export), the project locations and the folder
// scanner snapshots are imported from; application attributes 191, 192,
// 195 and 194. The project locations are edited as one text, each folder
// followed by ";". Every Apply has the application gather its project
// statistics again.
#include <zylib/model/AttrTraits.h>
#include <zylib/ui/PropBase.h>

class DlgDirectoriesPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgDirectoriesPage)
public:
    enum : int {
        IdOrbiloFolder = 8405, IdOrbiloPicker = 8406, IdOrbiloAuto = 8407, IdLocations = 8408,
        IdLocationsPicker = 8409, IdImportFolder = 8411, IdImportPicker = 8413
    };
    // Titles of the folder prompts (program strings).
    enum : unsigned { StrAddProjectFolder = 4, StrImportFolder = 5, StrOrbiloFolder = 6, StrSemicolonFolder = 6639 };
    DlgDirectoriesPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings();
    void storeSettings();

    // Every location followed by ";" ("C:\a;D:\b;"); none: "".
    static Zy::String joinLocations(const Zy::TextList &locations);
    // The parts between ";" in their order, empty parts left out.
    static Zy::TextList splitLocations(const Zy::String &text);
    // `folder` appended to the text: a ";" first when the text neither is
    // empty nor ends with one, then the folder and ";".
    static Zy::String appendLocation(const Zy::String &text, const Zy::String &folder);
    // A folder the joined text can keep (its name holds no ";").
    static bool isKeepableLocation(const Zy::String &folder) { return !folder.toQString().contains(u';'); }

    const Zy::String &locationsText() const { return m_locations; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void enableOrbiloFolder();
    // The folder prompt; true with `folder` set on OK.
    bool promptFolder(unsigned titleId, const char16_t *title, const Zy::String &preset, Zy::String &folder);

    int m_auto = 1;
    Zy::String m_orbilo;
    Zy::String m_locations;
    Zy::String m_import;
};
