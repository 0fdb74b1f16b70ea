/*
 * Runs a print job or a preview by calling the steps of a ViewerPrintInterf in a fixed order, with
 * one PrintInfo carrying printer and page range between them. Both entry points let
 * preparePrinting refuse first and then go through printPages. The preview runs that pass anew for
 * each paint request.
 */
#include "ViewerPrintInterf.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace Zyv4m8p0i23502t0 {

namespace {
QWidget *defaultParent(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}
} // namespace

void CPrintAdapterView::printPages(ViewerPrintInterf *target, PrintInfo &info)
{
    QPainter painter;
    // If painting cannot start, neither beginPrinting nor endPrinting is called.
    if (!painter.begin(info.printer))
        return;
    info.drawRect = info.printer->pageLayout().paintRectPixels(info.printer->resolution());
    target->beginPrinting(&painter, info);
    const int last = info.maxPage > 0 ? info.maxPage : std::numeric_limits<int>::max();
    for (info.currentPage = info.minPage; info.currentPage <= last; ++info.currentPage) {
        // Without a known page count only the first page is printed unless
        // the viewer asks for more.
        info.continuePrinting = info.maxPage > 0 || info.currentPage == info.minPage;
        // prepareDC comes before newPage, so a viewer that ends the job here leaves no blank page
        // behind. With an unknown count it must set continuePrinting again for every page after
        // the first.
        target->prepareDC(&painter, info);
        if (!info.continuePrinting)
            break;
        if (info.currentPage != info.minPage)
            info.printer->newPage();
        target->print(&painter, info);
    }
    target->endPrinting(&painter, info);
    painter.end();
}

bool CPrintAdapterView::print(ViewerPrintInterf *target, QWidget *parent, QPrinter *printer, bool direct)
{
    if (!target)
        return false;
    QPrinter own(QPrinter::HighResolution);
    PrintInfo info;
    info.printer = printer ? printer : &own;
    info.direct = direct;
    if (!target->preparePrinting(info))
        return false;
    if (!info.direct) {
        QPrintDialog dialog(info.printer, defaultParent(parent));
        if (info.maxPage > 0)
            dialog.setMinMax(info.minPage, info.maxPage);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (info.printer->printRange() == QPrinter::PageRange) {
            // The chosen range is cut to the viewer's own: with pages 1 to 10, a choice of 3 to 20
            // prints 3 to 10. With an unknown count the chosen end becomes the limit.
            info.minPage = std::max(info.minPage, info.printer->fromPage());
            if (info.printer->toPage() > 0)
                info.maxPage = info.maxPage > 0 ? std::min(info.maxPage, info.printer->toPage()) : info.printer->toPage();
        }
    }
    printPages(target, info);
    return true;
}

bool CPrintAdapterView::printPreview(ViewerPrintInterf *target, QWidget *parent)
{
    if (!target)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    PrintInfo info;
    info.printer = &printer;
    info.preview = true;
    if (!target->preparePrinting(info))
        return false;
    QPrintPreviewDialog dialog(&printer, defaultParent(parent));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&](QPrinter *p) {
        // Each paint request works on a copy, because printPages changes the page number, the flag
        // and the rectangle.
        PrintInfo pass = info;
        pass.printer = p;
        printPages(target, pass);
    });
    dialog.exec();
    target->endPrintPreview(nullptr, info, QPoint(), &dialog);
    return true;
}

} // namespace Zyv4m8p0i23502t0
