// The program's own checks of the scan-point filters walked from the tree
// ("scanfilter" and "specialfilter" of "-unittest"; each runs only when
// named).
#include <dialogs/DlgScanPointFilter.h>
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>

#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <functional>
#include <vector>

// QtGui's entry for a key from the window system (QTest's road for keys):
// the program's held modifiers follow it, as they follow the keyboard.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text = QString(), bool autorep = false, ushort count = 1);

using namespace Zy;

namespace {

// One filter of the context menu of the workspace's first scan's tree row,
// walked as a user walks it: a right click on the row (Shift held for the
// "Special" menu), the items chosen with the keys, values typed into the
// filter's dialog and OK. The marked points become the workspace's point
// selection, the ones the filter marks with those values; the values are
// remembered, and the scan file stays as it was.
struct FilterWalk {
    QString check; // the self-test's name: it runs only when named
    ScanPointFilter::Kind kind;
    QStringList path;
    bool special;
    struct Typed {
        int id;
        QString text;
    };
    std::vector<Typed> typed;
    ScanPointFilter::Params params; // what the typed values make
    std::function<bool(const ScanPointFilter::Params &)> kept;
};

QString walkScanFilter(const FilterWalk &walk)
{
    // It replaces the point selection: it runs only when named.
    ScanRowCheck c;
    if (const QString why = c.start(walk.check); !why.isEmpty() || !c.scan)
        return why;
    auto *frame = qobject_cast<CMainFrame *>(c.frame);
    if (!frame)
        return QStringLiteral("no main window");
    const SmartPtr<ModelContext> &ctx = c.ctx;
    const SmartPtr<PtSetObject> &scan = c.scan;
    QTreeView *tree = c.tree;
    const QModelIndex row = c.row;
    QFile file(scan->getFilePath().toQString());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the scan's file cannot be read");
    const QByteArray before = file.readAll();
    file.close();
    // The row laid out where the user sees it.
    if (!UnitTest::waitUntil([&] { return tree->visualRect(row).isValid() && tree->indexAt(tree->visualRect(row).center()) == row; }))
        return QStringLiteral("the scan's row is not shown");
    const SmartPtr<PtSelectionBase> selectedBefore = AppInterface::currentPointSelection(ctx.get());

    const auto &typed = walk.typed;
    const ScanPointFilter::Params &params = walk.params;
    const QString title = walk.path.last();

    auto key = [](QWidget *w, int k, const QString &text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    };
    const QStringList &path = walk.path;
    PopupPathWalk menu {path};
    QString &trouble = menu.trouble; // the menu's or the dialog's
    bool answered = false;
    DlgBaseBlockLift shown;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (menu.step())
            return;
        auto *dlg = qobject_cast<DlgScanPointFilter *>(QApplication::activeModalWidget());
        if (!dlg || answered)
            return;
        answered = true;
        for (const auto &t : typed) {
            auto *spin = dlg->item<QDoubleSpinBox>(t.id);
            if (!spin) {
                trouble = QStringLiteral("the dialog has no field %1").arg(t.id);
                dlg->closeDialog(false);
                return;
            }
            spin->setFocus();
            spin->selectAll();
            for (QChar ch : t.text) {
                const bool point = ch == u'.';
                key(spin, point ? Qt::Key_Period : Qt::Key_0 + ch.digitValue(),
                    point ? QString(spin->locale().decimalPoint()) : QString(ch));
            }
        }
        if (auto *ok = dlg->item<QPushButton>(IDOK))
            ok->click();
        else
            dlg->closeDialog(false);
    });
    drive.start(20);
    // On the row's label, past its icon.
    const QPoint at(tree->visualRect(row).left() + 26, tree->visualRect(row).center().y());
    // Shift pressed as the keyboard presses it: through the window system,
    // so the program's idea of the held keys follows.
    QWindow *window = frame->windowHandle();
    if (walk.special && window)
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    sendMouse(tree->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(tree->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    SmartPtr<PtSelectionBase> marked;
    UnitTest::waitUntil([&] {
        marked = AppInterface::currentPointSelection(ctx.get());
        return !trouble.isEmpty() || (marked && marked != selectedBefore && !QApplication::activeModalWidget());
    }, 120000);
    drive.stop();
    if (walk.special && window)
        qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    if (!trouble.isEmpty())
        return trouble;
    if (!menu.chosen)
        return QStringLiteral("no context menu with \"%1\" opened on the scan's row").arg(path.join(u'/'));
    if (!answered)
        return QStringLiteral("\"%1\" showed no dialog").arg(title);
    if (!marked || marked == selectedBefore || marked->getScanDataInterf() != scan->getScanDataInterf())
        return QStringLiteral("\"%1\" selected no points of the scan").arg(title);

    // The same marks as the filter makes with the typed values.
    SmartPtr<PointSet> points(scan->getPointSet());
    if (!points)
        return QStringLiteral("the scan is not loaded after \"%1\"").arg(title);
    SmartPtr<CellSetSelection> want;
    {
        PtDataAccessLock lock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
        if (!lock.isLocked())
            return QStringLiteral("the scan's points stay busy");
        want = ScanPointFilter::mark(walk.kind, params, *points, scan->getScanDataInterf(), nullptr);
    }
    if (!want || want->count() == 0)
        return QStringLiteral("the typed values mark nothing on the scan");
    for (int c = 0; c < points->sizeCols(); ++c)
        for (int r = 0; r < points->sizeRows(); ++r)
            if (marked->isInside(c, r) != want->isInside(c, r))
                return QStringLiteral("cell %1,%2 is %3").arg(c).arg(r).arg(
                    want->isInside(c, r) ? QStringLiteral("marked but not selected") : QStringLiteral("selected but not marked"));
    if (!walk.kept(DlgScanPointFilter::remembered(walk.kind)))
        return QStringLiteral("the typed values are not remembered");
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != before)
        return QStringLiteral("\"%1\" changed the scan's file").arg(title);
    return {};
}

// "Filter" > "Stray": the neighbourhood 5, 0.005 m, 90 %.
QString checkScanFilter()
{
    FilterWalk walk{QStringLiteral("scanfilter"),
                    ScanPointFilter::Stray,
                    {QStringLiteral("Operations"), QStringLiteral("Filter"), QStringLiteral("Stray")},
                    false,
                    {{DlgScanPointFilter::IdGridSize, QStringLiteral("5")},
                     {DlgScanPointFilter::IdRangeDifference, QStringLiteral("0.005")},
                     {DlgScanPointFilter::IdAgreeingShare, QStringLiteral("90")}},
                    {},
                    [](const ScanPointFilter::Params &kept) {
                        return kept.gridSize == 5 && std::fabs(kept.maxRangeDifference - 0.005) < 1e-9 &&
                               kept.minAgreeingShare == 90;
                    }};
    walk.params.gridSize = 5;
    walk.params.maxRangeDifference = 0.005;
    walk.params.minAgreeingShare = 90;
    return walkScanFilter(walk);
}

// "Special" > "Operations" > "Filter" > "Outlier...": the neighbourhood 5,
// one and a half standard deviations.
QString checkSpecialFilter()
{
    FilterWalk walk{QStringLiteral("specialfilter"),
                    ScanPointFilter::Outlier,
                    {QStringLiteral("Special"), QStringLiteral("Operations"), QStringLiteral("Filter"),
                     QStringLiteral("Outlier...")},
                    true,
                    {{DlgScanPointFilter::IdGridSize, QStringLiteral("5")},
                     {DlgScanPointFilter::IdOutlierFactor, QStringLiteral("1.5")}},
                    {},
                    [](const ScanPointFilter::Params &kept) {
                        return kept.gridSize == 5 && std::fabs(kept.outlierFactor - 1.5) < 1e-9;
                    }};
    walk.params.gridSize = 5;
    walk.params.outlierFactor = 1.5;
    return walkScanFilter(walk);
}

UnitTest::Registration s_scanFilter(String(u"scanfilter"), checkScanFilter, SelfCheckRank::ScanFilter);
UnitTest::Registration s_specialFilter(String(u"specialfilter"), checkSpecialFilter, SelfCheckRank::SpecialFilter);

} // namespace
