#pragma once
// The export dialog: format, target file and the options of an export of
// scan points (kind 0), objects (kind 1) or the scan points of object
// markers (kind 2). Callers load the stored record, run the dialog modally,
// and on "Export" take the record back; the dialog writes no file.
//
// The lower half is a sheet of option pages that depends on kind and
// format: Area (not for objects), Slices (scan points, not for PTX), then the
// format's own page. The sheet is built again on every change of format;
// pages keep their values in between.
#include "DlgAreaPage.h"
#include "DlgDXFProp.h"
#include "DlgExportSlices.h"
#include "DlgIGESProp.h"
#include "DlgPointoolsProp.h"
#include "DlgVRMLProp.h"
#include "DlgXYZProp.h"

#include <document/ExportPrompt.h>

#include <zylib/app/ExportSettings.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

#include <vector>

class QComboBox;

// The export sheet: its pages in the order added.
class DlgExportPropertySheet : public Zy::PropertySheet
{
public:
    explicit DlgExportPropertySheet(QWidget *parent);
    void addPage(Zy::PropBase *page) { AddPage(page); }
    // Removes the pages, last first.
    void removeAllPages();
};

class DlgExport : public Zy::DlgBase, public ExportPrompt
{
    Q_OBJECT
    ZYLIB_CLASS(DlgExport)
public:
    // The kinds and the option word are ExportPrompt's.
    // Control ids of the dialog.
    enum : int { IdFormat = 8221, IdFileName = 4099, IdBrowse = 8223, IdSeparateFiles = 8404, IdSheetArea = 8224 };

    DlgExport(bool multiScan, int kind, QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
              int sizePercent = 100);
    ~DlgExport() override;

    // ---- the format table
    static Zy::String formatName(int format);
    static Zy::String formatPattern(int format);
    // "Name (*.ext)\n*.ext"; null for an index outside the table.
    static Zy::String filterEntry(int format);
    // The pattern from its last "." (".wrl"); null outside the table.
    static Zy::String defaultExtensionOf(int format);
    // String-table id of the title of a kind (6486, 6516, 6517).
    static unsigned titleId(int kind);

    // Rebuilds the offered formats, the current format and the filter entries.
    void initFormatList() override;
    // Makes a format current and rebuilds the pages; an index not offered
    // becomes the first offered. False (pages of the area and slices only,
    // format unchanged) for an index of 10 or more.
    bool selectFormat(int format) override;

    void setOptions(int options) override { m_options = options; }
    int getOptions() const override { return m_options; }
    int getKind() const { return m_kind; }
    bool isMultiScan() const { return m_multiScan; }
    int getCurrentFormat() const override { return m_currentFormat; }
    const std::vector<int> &getOfferedFormats() const { return m_offered; }
    const std::vector<Zy::String> &getFilterEntries() const { return m_filterEntries; }

    void setExportSettings(const Zy::ExportSettings &s) override;
    void getExportSettings(Zy::ExportSettings &s) override;
    void setExportObjectsSettings(const Zy::ExportObjectsSettings &s) override;
    const Zy::ExportObjectsSettings &getExportObjectsSettings() override;
    // The working record (collected by the callers after "Export").
    Zy::ExportSettings &getWorkingExportSettings() override { return m_exportSettings; }

    void setFileName(const Zy::String &path) override;
    Zy::String getFileName() const override;
    // Extension of the current format, with its dot (".xyz").
    Zy::String getDefaultExtension() const override { return defaultExtensionOf(m_currentFormat); }
    int prompt() override { return DoModal(); }

    // Data exchange of every page with a window, then the dialog's own.
    void updateAllPages(bool save);

    DlgExportPropertySheet &sheet() { return m_sheet; }
    DlgAreaPage &areaPage() { return m_area; }
    DlgVRMLProp &vrmlPage() { return m_vrml; }
    DlgIGESProp &igesPage() { return m_iges; }
    DlgXYZProp &xyzPage() { return m_xyz; }
    DlgDXFProp &dxfPage() { return m_dxf; }
    DlgPointoolsProp &podPage() { return m_pod; }
    DlgExportSlices &slicesPage() { return m_slices; }

    // "..." pressed: asks for the target file.
    void onBrowse();
    // The format list's choice changed.
    void onFormatChanged();

protected:
    bool OnInitDialog() override;
    // OK and Apply: the pages' values, and the format the list shows however
    // it was chosen there (a pick, a key, an automation client).
    void setValues() override;
    void getValues() override { updateAllPages(true); }
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void createSheet();
    int offerPosition(int format) const;
    QComboBox *formatBox() const;
    bool inSheet(const Zy::PropBase &page) const;

    std::vector<Zy::String> m_filterEntries;
    std::vector<int> m_offered;
    int m_currentFormat = 0;
    int m_separateFiles = 0;
    int m_options = 0;
    bool m_multiScan;
    int m_kind;
    DlgExportPropertySheet m_sheet;
    DlgAreaPage m_area;
    DlgVRMLProp m_vrml;
    DlgIGESProp m_iges;
    DlgXYZProp m_xyz;
    DlgDXFProp m_dxf;
    DlgPointoolsProp m_pod;
    DlgExportSlices m_slices;
    Zy::ExportSettings m_exportSettings;
    Zy::ExportObjectsSettings m_exportObjectsSettings;
    Zy::String m_fileName;
};
