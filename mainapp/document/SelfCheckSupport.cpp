/*
 * Builds test scans, finds scans in the model tree, and feeds mouse input and box answers to the
 * user interface. makeCellScan and cellOfColour are two halves of one encoding and must change
 * together. onAScan wraps a check and adds a temporary grid only when the tree holds no scan.
 */
#include <document/SelfCheckSupport.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <cstdint>

using namespace Zy;

SmartPtr<PtSetObject> makeCellScan(RootObject *root, const char16_t *name, int cols, int rows)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(std::uint32_t(cols), std::uint32_t(rows), FieldXYZ | FieldColor);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            float *p = set->xyz(std::uint32_t(c)) + 3 * r;
            p[0] = 1.0f + float(c) / 100.0f, p[1] = float(r) / 100.0f, p[2] = 2.0f;
            uint8_t *rgb = set->color(std::uint32_t(c)) + 3 * r;
            // Blue stays unambiguous up to 1536 columns and 1280 rows; beyond that it overflows or
            // row steps run into column steps.
            rgb[0] = uint8_t(c % 256), rgb[1] = uint8_t(r % 256), rgb[2] = uint8_t(20 + 40 * (c / 256) + 8 * (r / 256));
        }
    set->validateData(true);
    scan->getScanDataInterf()->setPointSet(set);
    root->addChild(scan.get(), Object::NotifyParent);
    return scan;
}

QPoint cellOfColour(QRgb c)
{
    // Cell (299, 199) has colour (43, 199, 60): b is 40, giving column 43 + 256 and row 199.
    // Colours not from the grid give nonsense, black for instance row -512.
    const int b = qBlue(c) - 20;
    return QPoint(qRed(c) + 256 * (b / 40), qGreen(c) + 256 * ((b % 40) / 8));
}

SmartPtr<PtSetObject> firstScanOf(ModelContext *ctx, RootObject *root)
{
    SmartPtr<PtSetObject> scan;
    AllocMain lock(ctx);
    LambdaVisitor first([&](Object *o) {
        // Later scans are visited too, so this test keeps the first.
        if (!scan)
            scan = classCast<PtSetObject>(o);
        return 0;
    });
    root->structureVisitor(first);
    return scan;
}

QString onAScan(QString (*check)())
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return QStringLiteral("no workspace");
    SmartPtr<PtSetObject> grid;
    {
        AllocMain lock(ctx.get());
        bool hasScan = false;
        LambdaVisitor any([&](Object *o) {
            hasScan = hasScan || classCast<PtSetObject>(o) != nullptr;
            return 0;
        });
        root->structureVisitor(any);
        if (!hasScan)
            grid = makeCellScan(root, u"Self-test tools grid", 300, 200);
    }
    // Runs after the lock's scope has ended, so the check can take the model lock itself.
    const QString failure = check();
    if (grid) {
        AllocMain lock(ctx.get());
        root->rmChild(grid.get());
    }
    return failure;
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    // Delivered synchronously, so the event can live on the stack.
    QApplication::sendEvent(w, &e);
}

YesToTheNextBox::YesToTheNextBox() : m_shown(new Zy::DlgBaseBlockLift), m_timer(new QTimer)
{
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && !m_asked) {
            // Set before the click so that later ticks leave any further box alone; it is set even
            // when the box has no Yes button.
            m_asked = true;
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
        }
    });
    // Polling works because a modal box runs its own event loop, where the timer still fires.
    m_timer->start(20);
}

YesToTheNextBox::~YesToTheNextBox() = default;
