// The reference-plane dialog and the slices page's direction buttons, run
// for real: the dialog is shown by its own modal loop and answered by a
// click on its buttons.
#include <dialogs/DlgExport.h>
#include <dialogs/DlgExportSlices.h>
#include <dialogs/DlgPlanes.h>

#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zytest/ModalDialog.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

// A current model whose root holds the planes named, under a folder "Planes".
struct PlanesModel
{
    explicit PlanesModel(std::initializer_list<const char16_t *> names)
        : id(Models::instance()->newContext(u"planes", true, true))
    {
        SmartPtr<ModelContext> ctx = Models::instance()->context(id);
        AllocMain lock(true, ctx);
        SmartPtr<Folder> folder(new Folder(String(u"Planes")));
        ctx->getRoot()->addChild(folder.get());
        const double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
        for (const char16_t *name : names) {
            SmartPtr<Plane> p(new Plane(String(name), o, n));
            folder->addChild(p.get());
            paths << p->inqObjPath().toQString();
        }
    }
    ~PlanesModel() { Models::instance()->rmContext(id); }
    int id;
    QStringList paths;
};

// Runs the dialog modally; `answer` gets its list and clicks a button.
int runPlanes(DlgPlanes &dlg, const std::function<void(DlgPlanes &, QListWidget &)> &answer)
{
    zytest::whenModal([&](QWidget *) {
        auto *list = dlg.item<QListWidget>(DlgPlanes::IdList);
        if (list)
            answer(dlg, *list);
        else
            dlg.closeDialog(false);
    });
    return dlg.DoModal();
}

void click(DlgPlanes &dlg, int id) { QTest::mouseClick(dlg.item<QPushButton>(id), Qt::LeftButton); }

} // namespace

// Sorted paths; the item that begins with the current path (any case) is
// chosen, else the first; OK takes the chosen item, Cancel keeps the path.
TEST(DlgPlanes, ListsSortedPathsAndPreselectsByPrefix)
{
    PlanesModel model({u"Wall", u"Floor", u"Ceiling"});
    const QString prefix = model.paths[0].section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
    const struct
    {
        QString current;
        QString chosen;
    } rows[] = {
        {QString(), prefix + "Ceiling"},
        {(prefix + "fl").toUpper(), prefix + "Floor"},
        {prefix + "Wall", prefix + "Wall"},
        {QStringLiteral("/Elsewhere"), prefix + "Ceiling"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.current.toStdString());
        for (const int button : {1, 2}) {
            SmartPtr<DlgPlanes> dlg(new DlgPlanes(String(r.current), nullptr,
                                                  DlgTemplate{DlgPlanes::Class()->getName(), 0}, getResourceModule()));
            ASSERT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
            QStringList shown;
            QString selected;
            bool listHasFocus = false;
            const int rc = runPlanes(*dlg, [&](DlgPlanes &d, QListWidget &list) {
                for (int i = 0; i < list.count(); ++i)
                    shown << list.item(i)->text();
                selected = list.currentItem() ? list.currentItem()->text() : QString();
                listHasFocus = d.focusWidget() == &list; // the window's focus, active or not
                click(d, button);
            });
            EXPECT_EQ(shown, QStringList({prefix + "Ceiling", prefix + "Floor", prefix + "Wall"}));
            EXPECT_EQ(selected, r.chosen);
            EXPECT_TRUE(listHasFocus);
            EXPECT_EQ(rc, button);
            EXPECT_EQ(dlg->result().toQString(), button == 1 ? r.chosen : r.current);
        }
    }
    EXPECT_TRUE(DlgPlanes::Class()->isDerivedFrom(DlgBase::Class()));
}

// "Custom" on the slices page: the chosen plane names the button and goes
// into the record; a cancelled choice keeps the plane; without a plane the
// direction returns to XY. The three fixed directions show their pictures.
TEST(DlgExportSlices, CustomDirectionAsksForThePlane)
{
    PlanesModel model({u"Floor", u"Wall"});
    SmartPtr<DlgExport> dlg(new DlgExport(false, DlgExport::ScanPoints, nullptr,
                                          DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
    dlg->setExportSettings(ExportSettings());
    dlg->show();
    DlgExportSlices &page = dlg->slicesPage();
    QTabWidget *tabs = dlg->sheet().tabWidget();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < dlg->sheet().GetPageCount(); ++i)
        if (dlg->sheet().GetPage(i) == &page)
            dlg->sheet().SetActivePage(i);
    ASSERT_TRUE(page.hasWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.window()->isVisible(); }, 10000));
    for (int id : {8356, 8357, 8358}) {
        auto *b = page.item<QAbstractButton>(id);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->icon().isNull()) << id;
        EXPECT_FALSE(b->toolTip().isEmpty()) << id;
    }
    QTest::mouseClick(page.item<QCheckBox>(8267), Qt::LeftButton); // Export Slices
    auto *custom = page.item<QAbstractButton>(8359);
    ASSERT_TRUE(custom->isEnabled()); // the model has planes

    // The plane chosen in the list: the second item.
    auto choose = [&](int row, int button) {
        zytest::whenModal([&, row, button](QWidget *w) {
            auto *planes = qobject_cast<DlgPlanes *>(w);
            ASSERT_NE(planes, nullptr);
            if (row >= 0)
                planes->item<QListWidget>(DlgPlanes::IdList)->setCurrentRow(row);
            QTest::mouseClick(planes->item<QPushButton>(button), Qt::LeftButton);
        });
        QTest::mouseClick(custom, Qt::LeftButton);
    };
    choose(1, 1);
    EXPECT_EQ(custom->text(), QStringLiteral("Wall"));
    ExportSettings out;
    dlg->updateAllPages(true);
    dlg->getExportSettings(out);
    EXPECT_EQ(out.sliceDirection, -1);
    EXPECT_EQ(out.customPlanePath.toQString(), model.paths[1]);

    choose(0, 2); // Cancel keeps the plane
    dlg->getExportSettings(out);
    EXPECT_EQ(out.sliceDirection, -1);
    EXPECT_EQ(out.customPlanePath.toQString(), model.paths[1]);

    // A fresh page without a plane path: Cancel falls back to XY.
    SmartPtr<DlgExport> fresh(new DlgExport(false, DlgExport::ScanPoints, nullptr,
                                            DlgTemplate{DlgExport::Class()->getName(), 0}, getResourceModule()));
    ExportSettings yz;
    yz.sliceDirection = 2;
    fresh->setExportSettings(yz);
    fresh->show();
    DlgExportSlices &second = fresh->slicesPage();
    for (int i = 0; i < fresh->sheet().GetPageCount(); ++i)
        if (fresh->sheet().GetPage(i) == &second)
            fresh->sheet().SetActivePage(i);
    ASSERT_TRUE(second.hasWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.window()->isVisible(); }, 10000));
    custom = second.item<QAbstractButton>(8359);
    ASSERT_TRUE(custom && custom->isEnabled());
    choose(-1, 2);
    EXPECT_TRUE(second.item<QRadioButton>(8356)->isChecked());
    fresh->getExportSettings(out);
    EXPECT_EQ(out.sliceDirection, 1);
}
