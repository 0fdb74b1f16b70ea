// Forms sized by the font: the conversion follows the font's metrics, texts
// that are still cut grow where their row has room, the sheet's tabs wrap into
// rows instead of scrolling, and a dialog grows around a sheet that needs more
// room than its area, once.
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/FormLoader.h>
#include <zylib/ui/PropBase.h>
#include <zylib/ui/SheetTabBar.h>

#include <zybase/Module.h>

#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <zytest/TextFit.h>

using namespace Zy;

namespace {

QRect sheetTabRect(const QTabBar *bar, int i)
{
    const auto *sheet = dynamic_cast<const SheetTabBar *>(bar);
    return sheet ? sheet->rowRect(i) : bar->tabRect(i);
}

QByteArray formOf(const QString &children, int width = 300, int height = 100)
{
    return QStringLiteral(R"(<ui version="4.0"><widget class="QWidget" name="F">
  <property name="geometry"><rect><x>0</x><y>0</y><width>%1</width><height>%2</height></rect></property>%3
  </widget></ui>)")
        .arg(width)
        .arg(height)
        .arg(children)
        .toUtf8();
}

QString widget(const char *cls, const char *name, QRect r, const QString &text = QString(), const char *more = "")
{
    return QStringLiteral(R"(<widget class="%1" name="%2"><property name="geometry"><rect><x>%3</x><y>%4</y>)"
                          R"(<width>%5</width><height>%6</height></rect></property>%7%8</widget>)")
        .arg(QLatin1String(cls), QLatin1String(name))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(text.isEmpty() ? QString() : QStringLiteral(R"(<property name="text"><string>%1</string></property>)").arg(text),
             QLatin1String(more));
}

} // namespace

TEST(FormFit, FormsGrowWithTheFontAsDialogUnitsDo)
{
    const QByteArray form = formOf(widget("QLineEdit", "8001", QRect(10, 20, 100, 20)), 300, 160);
    QSize sizes[2];
    QRect edits[2];
    for (int i = 0; i < 2; ++i) {
        zytest::ScaledAppFont font(i == 0 ? 1.0 : 1.5);
        QWidget w;
        QString error;
        ASSERT_TRUE(FormLoader::load(form, &w, 100, &error)) << error.toStdString();
        sizes[i] = w.size();
        edits[i] = w.findChild<QLineEdit *>(QStringLiteral("8001"))->geometry();
        // The letters' average width and the line height set the scale.
        const FormLoader::Scale s = FormLoader::scaleFor(w.font());
        const QFontMetricsF fm(w.font());
        EXPECT_NEAR(s.y, fm.height() / 12.0, 1e-9);
        EXPECT_NEAR(300 * s.x, sizes[i].width(), 1.0);
        EXPECT_EQ(FormLoader::formSize(form, w.font()), sizes[i]);
    }
    // A font half as large again: the form and its controls too, both ways.
    EXPECT_NEAR(double(sizes[1].width()) / sizes[0].width(), 1.5, 0.08);
    EXPECT_NEAR(double(sizes[1].height()) / sizes[0].height(), 1.5, 0.08);
    EXPECT_NEAR(double(edits[1].x()) / edits[0].x(), 1.5, 0.1);
    EXPECT_NEAR(double(edits[1].width()) / edits[0].width(), 1.5, 0.08);
    // Neighbours stay neighbours: edges are rounded, not sizes.
    const FormLoader::Scale odd{1.3, 1.3};
    EXPECT_EQ(FormLoader::toPixels(QRect(0, 0, 7, 7), odd).right() + 1, FormLoader::toPixels(QRect(7, 7, 7, 7), odd).left());
}

TEST(FormFit, CutTextsGrowIntoTheRoomTheirRowLeaves)
{
    const QString longText = QStringLiteral("Increase size to compensate angular inhomogeneities");
    const struct
    {
        const char *name;
        QString children;
        bool fits; // the whole text shows afterwards
        int limit; // the right edge (form pixels) it must stay left of, or 0
    } rows[] = {
        // Room up to the form's edge: the whole text.
        {"check box alone", widget("QCheckBox", "8001", QRect(10, 10, 60, 15), longText), true, 0},
        // A neighbour in the row stops it short of the neighbour.
        {"label before an edit",
         widget("QLabel", "8001", QRect(10, 10, 30, 15), QStringLiteral("Max. Reflection:")) +
             widget("QLineEdit", "8002", QRect(50, 10, 60, 20)),
         false, 50},
        // A neighbour in another row does not.
        {"label above an edit",
         widget("QLabel", "8001", QRect(10, 10, 30, 15), QStringLiteral("Max. Reflection:")) +
             widget("QLineEdit", "8002", QRect(50, 40, 60, 20)),
         true, 0},
        // A frame around it keeps it inside the frame.
        {"radio in a group box",
         widget("QGroupBox", "g", QRect(5, 5, 120, 60)) + widget("QRadioButton", "8001", QRect(10, 20, 40, 15), longText),
         false, 125},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (const double scale : {1.0, 1.5}) {
            zytest::ScaledAppFont font(scale);
            QWidget w;
            QString error;
            ASSERT_TRUE(FormLoader::load(formOf(r.children), &w, 100, &error)) << error.toStdString();
            w.show();
            QWidget *c = w.findChild<QWidget *>(QStringLiteral("8001"));
            ASSERT_NE(c, nullptr);
            const QStringList cut = zytest::cutTexts(&w);
            EXPECT_EQ(cut.isEmpty(), r.fits) << cut.join(u'\n').toStdString();
            if (r.limit > 0) {
                EXPECT_LT(c->geometry().right(), FormLoader::toPixels(QRect(r.limit, 0, 1, 1), FormLoader::scaleFor(w.font())).left());
            }
            EXPECT_LE(c->geometry().right(), w.width());
        }
    }
}

TEST(FormFit, RightAlignedLabelsGrowToTheLeft)
{
    const QByteArray form = formOf(widget("QLabel", "8001", QRect(100, 10, 30, 15), QStringLiteral("Max. Distance:"),
                                          R"(<property name="alignment"><set>Qt::AlignRight|Qt::AlignVCenter</set></property>)") +
                                   widget("QLineEdit", "8002", QRect(132, 10, 60, 20)));
    QWidget w;
    ASSERT_TRUE(FormLoader::load(form, &w, 100, nullptr));
    w.show();
    auto *label = w.findChild<QLabel *>(QStringLiteral("8001"));
    auto *edit = w.findChild<QLineEdit *>(QStringLiteral("8002"));
    EXPECT_LT(label->geometry().right(), edit->geometry().left()); // the edit keeps its place
    EXPECT_TRUE(zytest::cutTexts(&w).isEmpty()) << zytest::cutTexts(&w).join(u'\n').toStdString();
}

TEST(SheetTabBar, TabsWrapIntoFullRowsThatKeepTheirPlace)
{
    const QStringList names = {"Export Area", "Units", "Tomograph", "VRML", "Import", "Scan Data",
                               "View", "Navigation", "Matching", "Language", "Default Filter", "Folder",
                               "Special", "Internals", "Adminstration Mode"};
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        zytest::ScaledAppFont font(scale);
        SheetTabWidget tabs;
        for (const QString &n : names)
            tabs.addTab(new QWidget, n);
        SheetTabBar *bar = tabs.sheetTabBar();

        // Wide enough for all: one row.
        tabs.resize(4000, 300);
        tabs.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->rowCount(), 1);
        const int oneRow = bar->height();

        // Narrow: several rows, each filled to the bar's width, none scrolls,
        // every text whole, no two tabs overlap.
        tabs.resize(420, 400);
        QCoreApplication::processEvents();
        ASSERT_GT(bar->rowCount(), 2);
        EXPECT_EQ(bar->height(), bar->rowCount() * oneRow);
        EXPECT_GE(tabs.minimumSizeHint().height(), bar->height() + tabs.currentWidget()->minimumSizeHint().height());
        EXPECT_TRUE(zytest::cutTexts(&tabs, sheetTabRect).isEmpty())
            << zytest::cutTexts(&tabs, sheetTabRect).join(u'\n').toStdString();
        for (int i = 0; i < bar->count(); ++i) {
            EXPECT_TRUE(bar->rect().contains(bar->rowRect(i))) << i;
            for (int j = i + 1; j < bar->count(); ++j)
                EXPECT_FALSE(bar->rowRect(i).intersects(bar->rowRect(j))) << i << " " << j;
        }
        for (int row = 0; row < bar->rowCount(); ++row) {
            int right = 0;
            for (int i = 0; i < bar->count(); ++i)
                if (bar->rowRect(i).top() == row * oneRow)
                    right = std::max(right, bar->rowRect(i).right() + 1);
            EXPECT_EQ(right, bar->width()) << "row " << row;
        }

        // A click on a tab of each row chooses it; no tab moves, so the
        // chosen one stays under the mouse.
        std::vector<int> firstOfRow;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->rowRect(i).left() == 0)
                firstOfRow.push_back(i);
        ASSERT_EQ(int(firstOfRow.size()), bar->rowCount());
        for (const int tab : firstOfRow) {
            QVector<QRect> before;
            for (int i = 0; i < bar->count(); ++i)
                before << bar->rowRect(i);
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(tab).center());
            EXPECT_EQ(tabs.currentIndex(), tab);
            for (int i = 0; i < bar->count(); ++i)
                EXPECT_EQ(bar->rowRect(i), before[i]) << "tab " << i << " after a click on " << tab;
            EXPECT_EQ(bar->rowTabAt(before[tab].center()), tab);
        }

        // The chosen tab is drawn inside its own row: choosing another tab
        // of the top row leaves the rows below as they were drawn.
        const QRect below(0, oneRow, bar->width(), bar->height() - oneRow);
        QImage drawn[2];
        for (int k = 0; k < 2; ++k) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(k).center());
            ASSERT_EQ(tabs.currentIndex(), k);
            drawn[k] = bar->grab().toImage().copy(below);
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << "the chosen tab covers the row below it";
    }
}

namespace {

class SheetDlg : public DlgBase
{
public:
    explicit SheetDlg(int pages) : DlgBase(nullptr, DlgTemplate{String(u"DlgSheetFixture"), 0}, getResourceModule())
    {
        for (int i = 0; i < pages; ++i)
        {
            m_pages.push_back(std::make_unique<PropBase>(&m_sheet, DlgTemplate{String(u"DlgFixturePage"), 0}, getResourceModule()));
            m_sheet.AddPage(m_pages.back().get());
        }
    }
    ~SheetDlg() override
    {
        m_sheet.DestroyWindow();
        m_pages.clear();
    }
    // As dialogs with a sheet do: the sheet in the form's placeholder.
    void makeSheet()
    {
        m_sheet.DestroyWindow();
        m_sheet.Create(this);
        m_sheet.tabWidget()->setGeometry(control(36883)->geometry());
        m_sheet.tabWidget()->show();
    }
    PropertySheet &sheet() { return m_sheet; }

protected:
    bool OnInitDialog() override
    {
        DlgBase::OnInitDialog();
        makeSheet();
        return true;
    }

private:
    PropertySheet m_sheet{String(u"Sheet"), nullptr};
    std::vector<std::unique_ptr<PropBase>> m_pages;
};

} // namespace

TEST(FormFit, ADialogGrowsAroundASheetThatNeedsMoreRoomOnce)
{
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        zytest::ScaledAppFont font(scale);
        SmartPtr<SheetDlg> dlg(new SheetDlg(9));
        const QSize formSize = dlg->size();
        const QRect okBefore = dlg->control(1)->geometry();
        const QRect applyBefore = dlg->control(4098)->geometry();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QTabWidget *tabs = dlg->sheet().tabWidget();
        const QRect sheet = tabs->geometry();

        // The rows and the largest page fit in the sheet.
        EXPECT_GE(sheet.width(), tabs->minimumSizeHint().width());
        EXPECT_GE(sheet.height(), tabs->minimumSizeHint().height());
        EXPECT_GT(static_cast<SheetTabBar *>(tabs->tabBar())->rowCount(), 1);
        const QRect page(tabs->currentWidget()->mapTo(dlg.get(), QPoint()), tabs->currentWidget()->size());
        EXPECT_TRUE(sheet.contains(page)) << page.height() << " in " << sheet.height();
        EXPECT_GE(page.width(), FormLoader::formSize(FormLoader::find(getResourceModule(), String(u"DlgFixturePage")), dlg->font()).width());

        // The buttons below moved down by as much as the sheet grew, the
        // dialog grew by as much, the placeholder took the sheet's place.
        EXPECT_EQ(dlg->control(36883)->geometry(), sheet);
        const int grew = sheet.height() - FormLoader::toPixels(QRect(0, 0, 240, 110), FormLoader::scaleFor(dlg->font())).height();
        EXPECT_GT(grew, 0);
        EXPECT_EQ(dlg->control(1)->geometry(), okBefore.translated(0, grew));
        EXPECT_EQ(dlg->control(4098)->geometry(), applyBefore.translated(0, grew));
        EXPECT_GT(dlg->control(1)->geometry().top(), sheet.bottom());
        EXPECT_EQ(dlg->height(), formSize.height() + grew);
        EXPECT_TRUE(zytest::cutTexts(dlg.get(), sheetTabRect).isEmpty())
            << zytest::cutTexts(dlg.get(), sheetTabRect).join(u'\n').toStdString();

        // A sheet made again in the grown place moves nothing further.
        const QSize grown = dlg->size();
        dlg->makeSheet();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->size(), grown);
        EXPECT_EQ(dlg->control(1)->geometry(), okBefore.translated(0, grew));
        EXPECT_EQ(dlg->sheet().tabWidget()->geometry(), sheet);
        dlg->hide();
    }
}

// The framework's own forms (scanner parameters, settings of the tools)
// show every text whole at the default font and at a font half as large again.
TEST(FormFit, EveryFrameworkFormShowsItsTextsWhole)
{
    int seen = 0;
    const QStringList cut = zytest::formsWithCutTextsAtScales(
        QStringLiteral(":/zylib/dialogs"),
        [](const QByteArray &form, QWidget *w, QString *error) { return FormLoader::load(form, w, 100, error); }, {1.0, 1.5},
        &seen);
    EXPECT_GE(seen, 20);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}
