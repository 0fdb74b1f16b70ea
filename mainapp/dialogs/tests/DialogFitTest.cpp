// The program's dialogs fit their texts at the default font and at a font
// half as large again: every form of the program, the Options dialog opened
// from the Tools menu with all its pages, the export dialog with every
// format's pages, and the main window with the 2-D and 3-D toolbars. With
// ZY_SCREENSHOT_DIR set, pictures of them go there (docs/).
#include <dialogs/DlgExport.h>
#include <dialogs/DlgSettings.h>
#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/FormLoader.h>
#include <zylib/ui/KeyState.h>
#include <zylib/ui/SheetTabBar.h>

#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/TextFit.h>

using namespace Zy;

namespace {

struct FontCase
{
    double scale;
    const char *suffix; // of the pictures' names
};
const FontCase fontCases[] = {{1.0, "font-100"}, {1.5, "font-150"}};

void keepScreenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

QRect sheetTabRect(const QTabBar *bar, int i)
{
    const auto *sheet = dynamic_cast<const SheetTabBar *>(bar);
    return sheet ? sheet->rowRect(i) : bar->tabRect(i);
}

// The sheet shows `page` whole, and the dialog's texts are all whole.
void expectFits(QDialog *dlg, QTabWidget *tabs, const std::string &what)
{
    SCOPED_TRACE(what);
    const QStringList cut = zytest::cutTexts(dlg, sheetTabRect);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    QWidget *page = tabs->currentWidget();
    const QRect pageRect(page->mapTo(dlg, QPoint()), page->size());
    EXPECT_TRUE(tabs->geometry().contains(pageRect));
    EXPECT_GE(page->width(), page->minimumWidth());
    EXPECT_GE(page->height(), page->minimumHeight());
    // The dialog's own controls stand beside the sheet, none over it.
    for (QObject *o : dlg->children()) {
        if (auto *w = qobject_cast<QWidget *>(o); w && w != tabs && w->isVisible()) {
            EXPECT_FALSE(w->geometry().intersects(tabs->geometry())) << w->objectName().toStdString();
        }
    }
    // The dialog stays on the screen.
    const QRect screen = dlg->screen()->availableGeometry();
    EXPECT_LE(dlg->frameGeometry().width(), screen.width());
    EXPECT_LE(dlg->frameGeometry().height(), screen.height());
}

class DialogFit : public suiteapp::FrameSuite
{
};

} // namespace

TEST(ProgramForms, EveryFormShowsItsTextsWhole)
{
    int seen = 0;
    const QStringList cut = zytest::formsWithCutTextsAtScales(
        getResourceModule()->resourcePrefix() + QStringLiteral("/dialogs"),
        [](const QByteArray &form, QWidget *w, QString *error) { return FormLoader::load(form, w, 100, error); }, {1.0, 1.5},
        &seen);
    EXPECT_GE(seen, 40);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// Tools > Options, chosen in the menu with Shift held (every page, the
// administration page allowed): every tab shown in turn.
TEST_F(DialogFit, OptionsFromTheToolsMenuShowEveryPageWhole)
{
    theApp().getDefaultFolderSettings().adminModeAllowed = 1;
    KeyStateScope shift([](int key) { return key == KeyState::Shift; });
    for (const FontCase &f : fontCases) {
        SCOPED_TRACE(f.suffix);
        zytest::ScaledAppFont font(f.scale);
        int pos = -1;
        const int id = UIDispatcher::the().getGlobalID(getResourceModule(), 45079); // ID_SETTINGS
        QMenu *tools = CMainFrame::findMenuItem(frame->menuBar()->actions(), id, pos);
        ASSERT_NE(tools, nullptr);
        emit tools->aboutToShow();
        QAction *options = tools->actions().value(pos);
        ASSERT_NE(options, nullptr);
        const size_t before = DlgBase::instances().size();
        options->trigger();
        ASSERT_TRUE(suiteapp::waitFor([&] { return DlgBase::instances().size() == before + 1; }));
        auto *dlg = dynamic_cast<DlgSettings *>(DlgBase::instances().back());
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        QTabWidget *tabs = dlg->findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 15);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            expectFits(dlg, tabs, tabs->tabText(i).toStdString());
        }
        tabs->setCurrentIndex(4); // Import: the longest texts
        QCoreApplication::processEvents();
        keepScreenshot(dlg, QStringLiteral("zyplova-options-") + QLatin1String(f.suffix));
        dlg->closeDialog(false);
        QCoreApplication::processEvents();
    }
}

// The export dialog of scan points with every format the user can choose.
TEST_F(DialogFit, ExportDialogShowsEveryFormatsPagesWhole)
{
    for (const FontCase &f : fontCases) {
        SCOPED_TRACE(f.suffix);
        zytest::ScaledAppFont font(f.scale);
        SmartPtr<DlgExport> dlg(new DlgExport(true, DlgExport::ScanPoints, frame,
                                              DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
        ExportSettings stored;
        stored.fileName = String(u"/data/exports/hall");
        dlg->setExportSettings(stored);
        ASSERT_TRUE(dlg->showWindow(DlgBase::SW_SHOW));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        auto *combo = dlg->item<QComboBox>(DlgExport::IdFormat);
        ASSERT_NE(combo, nullptr);
        ASSERT_GT(combo->count(), 3);
        // The user steps through the formats with the keyboard; each swaps
        // the format's page.
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        QSet<QString> formatPages;
        for (int format = 0; format < combo->count(); ++format) {
            if (format > 0)
                QTest::keyClick(combo, Qt::Key_Down);
            QCoreApplication::processEvents();
            ASSERT_EQ(combo->currentIndex(), format);
            QTabWidget *tabs = dlg->sheet().tabWidget();
            ASSERT_NE(tabs, nullptr);
            formatPages.insert(tabs->tabText(tabs->count() - 1));
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QCoreApplication::processEvents();
                expectFits(dlg.get(), tabs, (combo->itemText(format) + u'/' + tabs->tabText(i)).toStdString());
            }
        }
        EXPECT_GE(formatPages.size(), 4);
        QTest::keyClick(combo, Qt::Key_Home);
        QCoreApplication::processEvents();
        keepScreenshot(dlg.get(), QStringLiteral("export-dialog-") + QLatin1String(f.suffix));
        dlg->closeDialog(false);
        QCoreApplication::processEvents();
    }
}

// The main window with the 2-D and 3-D toolbars: each button a picture of
// its own at the toolbar's size, whatever the font.
TEST_F(DialogFit, MainWindowWithTheViewToolbars)
{
    for (const FontCase &f : fontCases) {
        SCOPED_TRACE(f.suffix);
        zytest::ScaledAppFont font(f.scale);
        for (const char *name : {"ToolBar2d", "ToolBar3d"}) {
            QToolBar *tb = frame->findToolBar(QString::fromLatin1(name));
            ASSERT_NE(tb, nullptr) << name;
            tb->show();
            // Every button shows a picture (a list standing in a button's
            // place has none).
            for (QAction *a : tb->actions()) {
                if (!a->isSeparator() && qobject_cast<QToolButton *>(tb->widgetForAction(a))) {
                    EXPECT_FALSE(a->icon().isNull()) << name << " " << a->data().toInt();
                }
            }
        }
        frame->resize(1100, 700);
        ASSERT_TRUE(suiteapp::waitFor([&] { return frame->findToolBar(QStringLiteral("ToolBar3d"))->isVisible(); }));
        QCoreApplication::processEvents();
        keepScreenshot(frame, QStringLiteral("zyplova-toolbars-") + QLatin1String(f.suffix));
    }
}
