/*
 * Runs the export dialog: a format list, a file name and a property sheet whose pages depend on
 * the kind of export and the format. The constructor builds the list of offered formats,
 * setExportSettings fills the pages, and selectFormat puts the matching ones into the sheet. To
 * get the result, setValues first saves the controls into members, then getExportSettings collects
 * from the pages now in the sheet. m_offered and m_filterEntries run in parallel: one position
 * stands for the same format in the combo box and in the file prompt.
 */
#include "DlgExport.h"

#include <zybase/File.h>
#include <zylib/ui/PromptFilename.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgExport, DlgBase, u"DlgExport")

namespace {

// The pattern also supplies the extension: the text after its "*" is what file names are compared
// with.
struct FormatRow
{
    const char16_t *name;
    const char16_t *pattern;
};
// Index = the format number the records store.
constexpr FormatRow kFormats[ExportFormatCount] = {
    {u"MicroStation", u"*.rc"},       {u"VRML Files", u"*.wrl"},   {u"DXF Files", u"*.dxf"},
    {u"XYZ Ascii Files", u"*.xyz"},   {u"XYZ Binary Files", u"*.xyb"}, {u"IGES Files", u"*.igs"},
    {u"PTS Files", u"*.pts"},         {u"PTX Files", u"*.ptx"},    {u"PKX Files", u"*.pkx"},
    {u"Pointools POD", u"*.pod"},     {u"XYZim Files", u"*.XYZim"},
};

// Guards the table index; for a number outside it, the functions below return an empty string.
bool inTable(int format) { return format >= 0 && format < ExportFormatCount; }

template <typename Page>
DlgTemplate pageTemplate()
{
    return DlgTemplate{Page::Class()->getName(), 0};
}

} // namespace

DlgExportPropertySheet::DlgExportPropertySheet(QWidget *parent)
    : PropertySheet(String(u"DlgExportPropertySheet"), parent, 0)
{
}

// Pages are only taken out, not deleted: they are members of DlgExport, and selectFormat adds them
// again. Removing the last one each time needs no index adjustment.
void DlgExportPropertySheet::removeAllPages()
{
    while (GetPageCount() > 0)
        RemovePage(GetPage(GetPageCount() - 1));
}

DlgExport::DlgExport(bool multiScan, int kind, QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                     int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent), m_multiScan(multiScan), m_kind(kind), m_sheet(this),
      m_area(&m_sheet, pageTemplate<DlgAreaPage>(), module), m_vrml(&m_sheet, pageTemplate<DlgVRMLProp>(), module),
      m_iges(&m_sheet, pageTemplate<DlgIGESProp>(), module), m_xyz(&m_sheet, pageTemplate<DlgXYZProp>(), module),
      m_dxf(&m_sheet, pageTemplate<DlgDXFProp>(), module), m_pod(&m_sheet, pageTemplate<DlgPointoolsProp>(), module),
      m_slices(&m_sheet, pageTemplate<DlgExportSlices>(), module)
{
    // activated reports only the user's choice, so the setCurrentIndex calls in this class do not
    // trigger a format change.
    if (auto *combo = formatBox())
        connect(combo, &QComboBox::activated, this, [this] { onFormatChanged(); });
    if (auto *browse = item<QAbstractButton>(IdBrowse))
        connect(browse, &QAbstractButton::clicked, this, [this] { onBrowse(); });
    initFormatList();
    // Set before any window exists, because the area page reads both flags when its window is
    // initialised.
    m_area.setLocked(m_multiScan);
    m_area.setAreaChoiceEnabled(m_kind != MarkerScanPoints);
}

DlgExport::~DlgExport()
{
    // The pages go before the sheet: take them out while they exist.
    m_sheet.removeAllPages();
    m_sheet.DestroyWindow();
}

String DlgExport::formatName(int format)
{
    return inTable(format) ? String(kFormats[format].name) : String();
}

String DlgExport::formatPattern(int format)
{
    return inTable(format) ? String(kFormats[format].pattern) : String();
}

String DlgExport::filterEntry(int format)
{
    if (!inTable(format))
        return String();
    String e = formatName(format);
    // Two parts divided by a line break, label and pattern, such as "DXF Files (*.dxf)" and
    // "*.dxf". The combo box shows the first part only.
    e << u" (" << formatPattern(format) << u")\n" << formatPattern(format);
    return e;
}

String DlgExport::defaultExtensionOf(int format)
{
    if (!inTable(format))
        return String();
    const QString p = formatPattern(format).toQString();
    // Keeps the dot: "*.dxf" gives ".dxf". onBrowse cuts it off for the prompt.
    return String(p.mid(p.lastIndexOf(u'.')));
}

unsigned DlgExport::titleId(int kind)
{
    return kind == Objects ? 6516u : kind == MarkerScanPoints ? 6517u : 6486u;
}

void DlgExport::initFormatList()
{
    m_offered.clear();
    if (m_kind == ScanPoints) {
        if (m_options == OptionXyzOnly || m_options == OptionXyzOnlyToo) {
            m_offered = {ExportXYZ};
            m_currentFormat = ExportXYZ;
        } else {
            // Table rows 0 and 10 are not offered. No offered format may be 0, since the combo box
            // handlers take 0 as "nothing chosen".
            m_offered = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            m_currentFormat = ExportIGES;
        }
    } else {
        m_offered = {ExportVRML, ExportIGES, ExportDXF};
        m_currentFormat = ExportIGES;
    }
    // Rebuilt together with m_offered and in its order; combo box rows and prompt filter positions
    // rely on that.
    m_filterEntries.clear();
    for (int f : m_offered)
        m_filterEntries.push_back(filterEntry(f));
}

// Gives -1 for a format that is not offered; callers that need a row turn this into row 0.
int DlgExport::offerPosition(int format) const
{
    auto it = std::find(m_offered.begin(), m_offered.end(), format);
    return it == m_offered.end() ? -1 : int(it - m_offered.begin());
}

QComboBox *DlgExport::formatBox() const
{
    return item<QComboBox>(IdFormat);
}

// Compares addresses, so it asks for this very page object and not for one of the same type.
bool DlgExport::inSheet(const PropBase &page) const
{
    const auto &pages = m_sheet.pages();
    return std::find(pages.begin(), pages.end(), &page) != pages.end();
}

bool DlgExport::selectFormat(int format)
{
    // A format that is not offered is replaced by the first offer, so the -1 from onFormatChanged
    // also ends in a usable format.
    if (!m_offered.empty() && offerPosition(format) < 0)
        format = m_offered.front();
    // Noted before the window is destroyed, because it decides below whether the sheet is created
    // again.
    const bool hadWindow = m_sheet.isCreated();
    m_sheet.removeAllPages();
    m_sheet.DestroyWindow();
    // The area page is left out for objects. The slices page appears for scan points only, and not
    // for PTX.
    if (!(m_options & OptionNoAreaNoSlices)) {
        if (m_kind != Objects)
            m_sheet.addPage(&m_area);
        if (m_kind == ScanPoints && format != ExportPTX)
            m_sheet.addPage(&m_slices);
    }
    switch (format) {
    case ExportVRML: m_sheet.addPage(&m_vrml); break;
    case ExportDXF: m_sheet.addPage(&m_dxf); break;
    case ExportXYZ: m_sheet.addPage(&m_xyz); break;
    case ExportIGES: m_sheet.addPage(&m_iges); break;
    case ExportPOD: m_sheet.addPage(&m_pod); break;
    default:
        // A format without a page of its own, such as PTX, is still accepted. Negative numbers and
        // those from ExportXYZim on are refused, and m_currentFormat keeps its value.
        if (format >= ExportXYZim || format < 0)
            return false;
        break;
    }
    m_currentFormat = format;
    // Before the dialog has started there is no sheet window, and OnInitDialog creates the first
    // one itself.
    if (hadWindow)
        createSheet();
    return true;
}

void DlgExport::createSheet()
{
    if (!m_sheet.Create(this))
        return;
    QTabWidget *tabs = m_sheet.tabWidget();
    // The control only marks the place: the tabs take over its rectangle.
    if (QWidget *place = control(IdSheetArea))
        tabs->setGeometry(place->geometry());
    tabs->setFocusPolicy(Qt::TabFocus);
    tabs->show();
}

bool DlgExport::OnInitDialog()
{
    DlgBase::OnInitDialog();
    // The trailing "/" leaves the user with just a name to type behind the current folder.
    if (m_fileName.isEmpty())
        m_fileName = String(QDir::currentPath() + u'/');
    if (auto *combo = formatBox()) {
        combo->clear();
        // Each row carries its format number as data, so later lookups do not depend on the row or
        // its text.
        for (size_t i = 0; i < m_filterEntries.size(); ++i)
            combo->addItem(m_filterEntries[i].toQString().section(u'\n', 0, 0), m_offered[i]);
        combo->setCurrentIndex(std::max(0, offerPosition(m_currentFormat)));
    }
    setWindowTitle(String::fromResource(titleId(m_kind), getModule()));
    if (QWidget *separate = control(IdSeparateFiles))
        separate->setVisible(m_multiScan);
    // No page in the sheet has to have a window yet; pages without one are skipped, and the
    // dialog's own fields are shown in any case that passes the pages.
    updateAllPages(false);
    selectFormat(m_currentFormat);
    createSheet();
    return true;
}

void DlgExport::DoDataExchange(DataExchange &dx)
{
    dx.text(IdFileName, m_fileName);
    dx.check(IdSeparateFiles, m_separateFiles);
}

void DlgExport::updateAllPages(bool save)
{
    for (PropBase *page : {static_cast<PropBase *>(&m_area), static_cast<PropBase *>(&m_vrml),
                           static_cast<PropBase *>(&m_iges), static_cast<PropBase *>(&m_dxf),
                           static_cast<PropBase *>(&m_xyz), static_cast<PropBase *>(&m_pod),
                           static_cast<PropBase *>(&m_slices)}) {
        // A page without a window has nothing to exchange, and its members stay valid.
        if (!page->hasWindow())
            continue;
        // The IGES page is exchanged through its own function instead of plain UpdateData.
        const bool ok = page == &m_iges ? m_iges.exchangeRadios(save) : page->UpdateData(save);
        // The first refusal ends the pass: later pages and the dialog's own fields are not
        // exchanged, and the failure is recorded for the caller.
        if (!ok) {
            markExchangeFailed();
            return;
        }
    }
    UpdateData(save);
}

void DlgExport::setValues()
{
    // Saved before a possible selectFormat, which destroys the sheet window and with it whatever
    // the controls show.
    updateAllPages(true);
    QComboBox *combo = formatBox();
    const int shown = combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
    if (shown > 0 && shown != m_currentFormat)
        selectFormat(shown);
}

void DlgExport::onFormatChanged()
{
    QComboBox *combo = formatBox();
    const int data = combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
    selectFormat(data > 0 ? data : -1);
}

void DlgExport::onBrowse()
{
    PromptFilename prompt(String(u"Export Datafile"), String(), PromptFilename::Save, this);
    String filter;
    for (size_t i = 0; i < m_filterEntries.size(); ++i) {
        if (i)
            filter << u"\n";
        filter << m_filterEntries[i];
    }
    // The entries are in offered order, so a filter's number in the prompt is its position in
    // m_offered plus 1.
    prompt.setFilter(filter);
    // The current format's extension, so a name typed without one gets the
    // format the user sees (not the first offer's).
    prompt.setDefaultExtension(String(getDefaultExtension().toQString().mid(1)));
    prompt.setFilterIndex(std::max(0, offerPosition(m_currentFormat)) + 1);
    if (prompt.prompt() != 1)
        return;
    String path = prompt.getFileName();
    QComboBox *combo = formatBox();
    // Back from the one-based filter number to the combo box row. Outside the rows, chosen stays 0
    // and the format is kept.
    const int index = prompt.getFilterIndex() - 1;
    const int chosen = combo && index >= 0 && index < combo->count() ? combo->itemData(index).toInt() : 0;
    if (chosen > 0) {
        selectFormat(chosen);
        // selectFormat does not touch the combo box, so its row is set to match here.
        if (combo)
            combo->setCurrentIndex(std::max(0, offerPosition(m_currentFormat)));
        const QString ext = formatPattern(m_currentFormat).toQString().mid(1);
        QString p = path.toQString();
        // With DXF chosen, "part.dxf" becomes "part"; a name with a different ending is left
        // whole. The comparison respects case.
        if (!ext.isEmpty() && p.endsWith(ext))
            path = String(p.left(p.lastIndexOf(u'.')));
    }
    m_fileName = getDirectory(path);
    m_fileName << Zy::getFileName(path);
    if (auto *edit = item<QLineEdit>(IdFileName))
        edit->setText(m_fileName);
    updateAllPages(false);
}

void DlgExport::setFileName(const String &path)
{
    m_fileName = getDirectory(path);
    m_fileName << Zy::getFileName(path);
    if (isWindowCreated())
        UpdateData(false);
}

String DlgExport::getFileName() const
{
    // While the window exists the field wins over the member, so a name typed but not yet saved is
    // returned.
    if (auto *edit = item<QLineEdit>(IdFileName); edit && isWindowCreated())
        return String(edit->text());
    return m_fileName;
}

void DlgExport::getExportSettings(ExportSettings &s)
{
    // Only pages in the sheet write to the record. For objects the area page is absent, so the
    // caller's selection, subsampling and distances stay as they were passed in.
    if (inSheet(m_area))
        m_area.getSettings(s);
    if (inSheet(m_iges))
        m_iges.getSettings(s);
    if (inSheet(m_slices))
        m_slices.getSettings(s);
    if (inSheet(m_xyz))
        m_xyz.getSettings(s);
    if (inSheet(m_vrml))
        m_vrml.getSettings(s);
    if (inSheet(m_pod))
        m_pod.getSettings(s);
    s.format = m_currentFormat;
    s.fileName = getFileName();
    s.separateFiles = m_separateFiles != 0;
}

void DlgExport::setExportSettings(const ExportSettings &s)
{
    m_exportSettings = s;
    // Pages outside the sheet are filled too, so a later change of format shows the right values.
    m_iges.setSettings(s);
    m_area.setSettings(s);
    m_slices.setSettings(s);
    m_xyz.setSettings(s);
    m_vrml.setSettings(s);
    m_pod.setSettings(s);
    // May settle on another format than s.format if that one is not offered.
    selectFormat(s.format);
    setFileName(s.fileName);
    m_separateFiles = s.separateFiles ? 1 : 0;
    if (isWindowCreated())
        UpdateData(false);
}

const ExportObjectsSettings &DlgExport::getExportObjectsSettings()
{
    // Reset first, because getExportSettings leaves the fields of absent pages alone and old
    // answers would remain. The returned reference is to a member that the next call fills again.
    m_exportObjectsSettings.resetDlgDefinedSettings();
    getExportSettings(m_exportObjectsSettings);
    m_exportObjectsSettings.unboundedPlanes = m_iges.unboundedPlanes();
    m_exportObjectsSettings.exportObjectNames = m_iges.exportObjectNames();
    m_exportObjectsSettings.objectLevel = m_iges.levelText().toLeadingInt();
    // Both pages have a choice for object names; the IGES answer taken above is replaced when DXF
    // is the current format.
    if (m_currentFormat == ExportDXF)
        m_exportObjectsSettings.exportObjectNames = m_dxf.exportObjectNames();
    return m_exportObjectsSettings;
}

void DlgExport::setExportObjectsSettings(const ExportObjectsSettings &s)
{
    m_exportObjectsSettings = s;
    setExportSettings(m_exportObjectsSettings);
    // The choice for object names goes to both pages, so it survives a change between IGES and
    // DXF.
    m_iges.setObjectOptions(s.unboundedPlanes, s.exportObjectNames, s.objectLevel);
    m_dxf.setExportObjectNames(s.exportObjectNames);
    // setExportSettings refreshes only the dialog's own fields; this call also reaches the pages
    // that have windows.
    updateAllPages(false);
}
