#pragma once
// What the document asks of the export dialog: format, target file and the
// options of an export of scan points, objects or the scan points of object
// markers. The dialogs' DlgExport is the one implementation; the document gets
// it from AppServices::createExportPrompt and never includes the dialog.

#include <zybase/String.h>
#include <zylib/app/ExportSettings.h>

class ExportPrompt
{
public:
    enum Kind : int { ScanPoints = 0, Objects = 1, MarkerScanPoints = 2 };
    // Option word: 1 or 2 offer XYZ text only (scan points); bit 4 leaves
    // out the Area and Slices pages.
    enum : int { OptionXyzOnly = 1, OptionXyzOnlyToo = 2, OptionNoAreaNoSlices = 4 };

    virtual ~ExportPrompt() = default;

    // Shows the dialog modally; 1 on "Export".
    virtual int prompt() = 0;
    // Rebuilds the offered formats, the current format and the filter entries.
    virtual void initFormatList() = 0;
    // Makes a format current and rebuilds the pages (see DlgExport).
    virtual bool selectFormat(int format) = 0;
    virtual void setOptions(int options) = 0;
    virtual int getOptions() const = 0;
    virtual int getCurrentFormat() const = 0;

    virtual void setExportSettings(const Zy::ExportSettings &s) = 0;
    virtual void getExportSettings(Zy::ExportSettings &s) = 0;
    virtual void setExportObjectsSettings(const Zy::ExportObjectsSettings &s) = 0;
    virtual const Zy::ExportObjectsSettings &getExportObjectsSettings() = 0;
    // The working record (collected by the callers after "Export").
    virtual Zy::ExportSettings &getWorkingExportSettings() = 0;

    virtual void setFileName(const Zy::String &path) = 0;
    virtual Zy::String getFileName() const = 0;
    // Extension of the current format, with its dot (".xyz").
    virtual Zy::String getDefaultExtension() const = 0;
};
