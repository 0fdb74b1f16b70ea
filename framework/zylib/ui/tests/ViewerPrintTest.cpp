// A viewer printed through the print adapter: its steps in order, pages in
// a PDF that a reader finds its text in, and the dialog road.
#include <zylib/ui/ViewerPrintInterf.h>

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <zytest/ModalDialog.h>

using namespace Zy;

namespace {

// Logs each callback in calls, so a test can compare a whole run at once. The page callbacks add
// info.currentPage to their entry, which shows that the page was set before the call: page 2 logs
// dc2, then print2.
class FakeViewer : public ViewerPrintInterf
{
public:
    bool prepareAnswer = true;
    int pages = 2;
    QStringList calls;
    bool preparePrinting(PrintInfo &info) override
    {
        calls << QStringLiteral("prepare");
        // The page count reaches the adapter here; with 2, the PDF test expects one dc and print
        // pair for each of pages 1 and 2.
        info.maxPage = pages;
        return prepareAnswer;
    }
    void beginPrinting(QPainter *, PrintInfo &) override { calls << QStringLiteral("begin"); }
    void endPrinting(QPainter *, PrintInfo &) override { calls << QStringLiteral("end"); }
    void print(QPainter *dc, PrintInfo &info) override
    {
        calls << QStringLiteral("print%1").arg(info.currentPage);
        dc->setFont(QFont(QStringLiteral("Sans"), 14));
        // Only the top left corner moves in, by 100 units each way; the right and bottom edges
        // stay. The page number in the text lets the PDF test tell the pages apart.
        dc->drawText(info.drawRect.adjusted(100, 100, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Scan page %1 of the fake viewer").arg(info.currentPage));
    }
    void endPrintPreview(QPainter *, PrintInfo &, QPoint, QWidget *) override { calls << QStringLiteral("endPreview"); }
    void prepareDC(QPainter *, PrintInfo &info) override { calls << QStringLiteral("dc%1").arg(info.currentPage); }
};

// Rejects the next modal dialog once it is up.
void rejectNextDialog(QStringList *seen)
{
    // Must be armed before the call that opens the dialog, since a modal dialog holds its caller
    // until it closes. The list is captured by pointer and has to outlive the callback.
    zytest::whenModal([seen](QWidget *w) {
        *seen << QString::fromLatin1(w->metaObject()->className());
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
}

} // namespace

TEST(ViewerPrint, PdfHoldsThePagesInOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("viewer.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    FakeViewer viewer;
    ASSERT_TRUE(CPrintAdapterView::print(&viewer, nullptr, &printer, true));
    EXPECT_EQ(viewer.calls, QStringList({"prepare", "begin", "dc1", "print1", "dc2", "print2", "end"}));

    QProcess text;
    // The dash sends the extracted text to standard output, which is read back below.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Scan page 1 of the fake viewer"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Scan page 2 of the fake viewer"))) << out.toStdString();
    // pdftotext ends each page with a form feed, so the count equals the number of pages.
    EXPECT_EQ(out.count(QChar(u'\f')), 2); // two pages
}

TEST(ViewerPrint, DialogRoadAndCancelling)
{
    // A viewer that declines: no dialog, nothing printed.
    FakeViewer declining;
    declining.prepareAnswer = false;
    QStringList dialogs;
    EXPECT_FALSE(CPrintAdapterView::print(&declining));
    EXPECT_EQ(declining.calls, QStringList({"prepare"}));

    // The print dialog comes up; cancelled, nothing is printed.
    FakeViewer viewer;
    rejectNextDialog(&dialogs);
    EXPECT_FALSE(CPrintAdapterView::print(&viewer));
    EXPECT_EQ(viewer.calls, QStringList({"prepare"}));
    ASSERT_EQ(dialogs.size(), 1);

    // The preview draws the pages and tells the viewer when it closes.
    FakeViewer previewed;
    rejectNextDialog(&dialogs);
    EXPECT_TRUE(CPrintAdapterView::printPreview(&previewed));
    // The list still holds the entry of the cancelled print dialog, so the preview makes it two.
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_EQ(previewed.calls.first(), QStringLiteral("prepare"));
    // Between the first and last call only page 2 is looked for, which leaves open how often and
    // in what order the preview draws.
    EXPECT_TRUE(previewed.calls.contains(QStringLiteral("print2")));
    EXPECT_EQ(previewed.calls.last(), QStringLiteral("endPreview"));
    EXPECT_FALSE(CPrintAdapterView::print(nullptr));
}
