// The export dialog on the real display: the user changes the format with
// the keyboard, the sheet swaps its pages, "Export" ends the modal run. A
// picture of the dialog goes to the file named by ZY_SCREENSHOT (when set).
#include <dialogs/DlgExport.h>

#include <zybase/Module.h>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Zy;

TEST(DlgExportGui, FormatChangeSwapsPagesAndExportAnswersOne)
{
    SmartPtr<DlgExport> dlg(new DlgExport(true, DlgExport::ScanPoints, nullptr,
                                          DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
    ExportSettings stored;
    stored.format = 5;
    stored.fileName = String(u"/data/exports/hall");
    dlg->setExportSettings(stored);

    QStringList before, after;
    bool driven = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (driven || !dlg->isVisible() || !QTest::qWaitForWindowExposed(dlg.get()))
            return;
        driven = true;
        QTabWidget *tabs = dlg->sheet().tabWidget();
        for (int i = 0; i < tabs->count(); ++i)
            before << tabs->tabText(i);
        auto *combo = dlg->item<QComboBox>(DlgExport::IdFormat);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Up); // IGES -> XYZ Binary
        QTest::keyClick(combo, Qt::Key_Up); // -> XYZ Ascii
        tabs = dlg->sheet().tabWidget();
        for (int i = 0; i < tabs->count(); ++i)
            after << tabs->tabText(i);
        tabs->setCurrentIndex(tabs->count() - 1);
        QApplication::processEvents();
        if (const QByteArray path = qgetenv("ZY_SCREENSHOT"); !path.isEmpty())
            dlg->grab().save(QString::fromLocal8Bit(path));
        QTest::mouseClick(dlg->item<QPushButton>(1), Qt::LeftButton);
    });
    driver.start(20);
    EXPECT_EQ(dlg->DoModal(), 1);
    EXPECT_TRUE(driven);
    EXPECT_EQ(before, (QStringList{"Area", "Slices", "IGES"}));
    EXPECT_EQ(after, (QStringList{"Area", "Slices", "XYZ"}));
    ExportSettings out;
    dlg->getExportSettings(out);
    EXPECT_EQ(out.format, 3);
    EXPECT_EQ(out.fileName.toQString(), QStringLiteral("/data/exports/hall"));
}

// A format set in the list by a program (an automation client sets the
// current item; the list reports no pick of the user's) is the one "Export"
// takes.
TEST(DlgExportGui, FormatSetWithoutAPickCountsAtExport)
{
    SmartPtr<DlgExport> dlg(new DlgExport(false, DlgExport::ScanPoints, nullptr,
                                          DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
    ExportSettings stored;
    stored.format = 5;
    stored.fileName = String(u"/data/exports/hall");
    dlg->setExportSettings(stored);

    bool driven = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (driven || !dlg->isVisible() || !QTest::qWaitForWindowExposed(dlg.get()))
            return;
        driven = true;
        auto *combo = dlg->item<QComboBox>(DlgExport::IdFormat);
        combo->setCurrentIndex(combo->findData(3));
        QTest::mouseClick(dlg->item<QPushButton>(1), Qt::LeftButton);
    });
    driver.start(20);
    EXPECT_EQ(dlg->DoModal(), 1);
    EXPECT_TRUE(driven);
    ExportSettings out;
    dlg->getExportSettings(out);
    EXPECT_EQ(out.format, 3);
}
