#pragma once
// Printing of viewers that draw themselves (2-D, 3-D and web views): the
// print adapter runs the usual print job (dialog, pages, preview) and hands
// each step to the viewer's print interface.
#include <zybase/ZyBaseConfig.h>

#include <QPoint>
#include <QRect>

class QPainter;
class QPrinter;
class QWidget;

namespace Zyv4m8p0i23502t0 {

// The print commands a viewer takes while it is the active viewer.
struct PrintCommandIds {
    enum : int { Print = 57607, PrintDirect = 57608, PrintPreview = 57609 };
};

// The state of one print job, shared by all steps.
struct PrintInfo {
    QPrinter *printer = nullptr;
    bool direct = false;          // print without asking (no dialog)
    bool preview = false;         // the job draws a print preview
    int minPage = 1;
    int maxPage = 0;              // 0: unknown; then prepareDC ends the job by clearing continuePrinting
    int currentPage = 1;
    bool continuePrinting = true;
    QRect drawRect;               // the printable area of the page, in device pixels
};

class ViewerPrintInterf {
public:
    virtual ~ViewerPrintInterf() = default;
    // May set the page range; false cancels the job before any dialog.
    virtual bool preparePrinting(PrintInfo &info) = 0;
    virtual void beginPrinting(QPainter *dc, PrintInfo &info) = 0;
    virtual void endPrinting(QPainter *dc, PrintInfo &info) = 0;
    virtual void print(QPainter *dc, PrintInfo &info) = 0;
    virtual void endPrintPreview(QPainter *dc, PrintInfo &info, QPoint point, QWidget *previewView) = 0;
    virtual void prepareDC(QPainter *dc, PrintInfo &info) = 0;
};

// Runs print jobs of a viewer through the platform's print dialog and print
// preview. User-interface thread only.
class CPrintAdapterView {
public:
    // Prints the viewer: preparePrinting, the print dialog (unless
    // `info.direct`), then beginPrinting, per page prepareDC and print, and
    // endPrinting. `printer` may be given set up already (null: the default
    // printer). False when the job was cancelled or could not start.
    static bool print(ViewerPrintInterf *target, QWidget *parent = nullptr, QPrinter *printer = nullptr,
                      bool direct = false);
    // Opens the print preview of the viewer (modal); endPrintPreview runs
    // when it closes.
    static bool printPreview(ViewerPrintInterf *target, QWidget *parent = nullptr);

    // One pass over the pages onto `printer` (the body of a job).
    static void printPages(ViewerPrintInterf *target, PrintInfo &info);
};

} // namespace Zyv4m8p0i23502t0
