// cloud-viewer: opens a point file (XYZ text, a .kvs scan file or a .pkx
// cloud) and shows it in a Zy3d view, the file's name in the title.
//   cloud-viewer [file.xyz|file.kvs|file.pkx] [--demo N] [--budget N]
//                [--screenshot out.png [--size WxH]]
// Mouse: left drag orbits, right drag pans, wheel zooms, double click sets
// the rotation centre.
#include "SyntheticScene.h"

#include <zy3d/OglViewWidget.h>
#include <zy3d/OglViewer.h>

#ifdef ZY3D_WITH_ZYLIB
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/PointSet.h>
#endif

#ifdef CLOUD_VIEWER_WITH_NUBRAIO
#include "com/NubraPkx.h"
#endif

#include <QAction>
#include <QFileInfo>
#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
#include <future>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// The result of one load, made on the worker and handed to the window through the future. A null
// cloud means the load failed, and error then holds the text to show. The offset is what was taken
// off the points' coordinates, and the scene graph adds it back. The name is the path, or a label
// for the synthetic scene.
struct Loaded {
    std::shared_ptr<const PointCloud> cloud;
    Vec3d offset{0, 0, 0};
    QString error;
    QString name;
};

#ifdef CLOUD_VIEWER_WITH_NUBRAIO
// A pkx cloud through NubraIO: big coordinates stay aside as the offset, in
// double; grey points keep their grey, points without colour are white.
bool readPkx(const QString &path, Loaded &l)
{
    // On failure l.cloud stays null and l.error is set, which is all the caller needs to know.
    Nubra::PkxReader reader;
    if (!reader.open(std::string_view(path.toStdString()))) {
        l.error = QString::fromStdString(reader.errorText());
        return false;
    }
    // Entries 0 to 2 and 3 to 5 are opposite corners, so each pair averages to the centre. An x
    // range of 4500000.2 to 4500100.8 has its centre at 4500050.5, which rounds to 4500051. A
    // point at 4500000.2 is then stored as about -50.8, where a float is fine enough. At 4.5
    // million neighbouring floats are 0.5 apart.
    double box[6];
    reader.boundingBox(box);
    l.offset = Vec3d(std::round((box[0] + box[3]) / 2), std::round((box[1] + box[4]) / 2),
                     std::round((box[2] + box[5]) / 2));
    PointArray points;
    // Reserving up front avoids regrowing a large array. If the memory is not there, the exception
    // is caught in loadFile.
    points.reserve(size_t(reader.numberOfPoints64()));
    Nubra::PunktBeschreibung p;
    bool got = false;
    while (reader.nextPoint(p, got) && got) {
        const uint32_t rgba = p.farbe == Nubra::noColor ? packRgba(255, 255, 255) : packRgba(p.red, p.green, p.blue);
        // The subtraction must happen in double, before the cast. Casting first would already have
        // lost the fine digits.
        points.push_back({float(p.x - l.offset.x()), float(p.y - l.offset.y()), float(p.z - l.offset.z()), rgba});
    }
    l.cloud = PointCloud::buildInPlace(std::move(points));
    return true;
}
#endif

// Picks the reader by the file's suffix, ignoring case. Anything that no built-in reader claims is
// read as XYZ text, including .kvs and .pkx files when their libraries are not compiled in. It
// touches no window state, so it can run off the GUI thread.
Loaded loadFile(const QString &path)
{
    Loaded l;
    l.name = path;
    // Runs on the loading worker; what it throws would end the program in the
    // slot that collects the result (bad_alloc on a huge file, for one).
    try {
#ifdef ZY3D_WITH_ZYLIB
        if (path.endsWith(QLatin1String(".kvs"), Qt::CaseInsensitive)) {
            // A scan file: the grid's measured points in the scanner's frame.
            namespace Zy = ::Zyv4m8p0i23502t0;
            Zy::KvsReader reader;
            reader.open(path.toStdString());
            Zy::SmartPtr<Zy::PointSet> set(new Zy::PointSet);
            Zy::readScanFile(reader, *set);
            l.cloud = makePointCloud(*set);
            // startLoad takes a null cloud as failure and shows l.error, so a text has to be set
            // here.
            if (!l.cloud)
                l.error = QStringLiteral("%1: the scan's points are in use").arg(path);
            return l;
        }
#endif
#ifdef CLOUD_VIEWER_WITH_NUBRAIO
        if (path.endsWith(QLatin1String(".pkx"), Qt::CaseInsensitive)) {
            // The return value can be ignored, since a failure shows as a null cloud with l.error
            // set.
            readPkx(path, l);
            return l;
        }
#endif
        XyzData data;
        if (!readXyzFile(path, data, &l.error))
            return l;
        // The offset has to travel with the points, because display puts it back as the root's
        // translation.
        l.offset = data.offset;
        l.cloud = PointCloud::buildInPlace(std::move(data.points));
    } catch (const std::exception &e) {
        // A null cloud is what sends the collecting slot to its error message, so none may be left
        // here.
        l.cloud.reset();
        l.error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what()));
    }
    return l;
}

// The worker function for the synthetic scene. The offset stays zero, so the points are shown at
// the coordinates they were generated with.
Loaded makeDemo(uint64_t n)
{
    Loaded l;
    l.name = QStringLiteral("synthetic scene");
    l.cloud = PointCloud::buildInPlace(CloudViewer::makeSyntheticScene(n));
    return l;
}

class Window : public QMainWindow {
public:
    explicit Window(uint64_t budget)
    {
        setWindowTitle(QStringLiteral("Cloud Viewer"));
        resize(1024, 700);
        // Hands the viewer back through m_viewer, which may stay null. The view actions and
        // display test for that and do nothing.
        m_view = createViewWidget(this, &m_viewer);
        setCentralWidget(m_view);
        m_status = new QLabel(this);
        statusBar()->addPermanentWidget(m_status);
        if (m_viewer) {
            m_viewer->setPointBudget(budget);
            auto root = m_viewer->getRoot();
            // Held to the end of this block, so the whole post-processing chain is put in place
            // under one write lock.
            AllocPlova lock(m_viewer.get(), AllocPlova::WriteContext);
            auto clear = _3PostProcessClearView::create();
            root->addChild(clear);
            auto merge = _3PostProcessMergeDepth::create();
            // Kept as a member because display hangs the points under this node. It serves the
            // merge step both as a child and as its second input.
            m_fill = _3PostProcessFillGaps::create();
            merge->addChild(m_fill);
            merge->setSecondInput(m_fill);
            merge->setCopyToBackbuffer(true);
            root->addChild(merge);
            // With the window as context, the slot runs on the window's thread even if the signal
            // comes from another one, so it may set the label.
            QObject::connect(m_viewer.get(), &OglViewer::frameReady, this, [this] { showStatus(); });
        }
        auto file = menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, [this] {
            QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Open Points"), {},
                                                     QStringLiteral("Point files (*.xyz *.txt *.pts *.kvs *.pkx);;All files (*)"));
            if (!f.isEmpty())
                open(f);
        });
        file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);
        auto view = menuBar()->addMenu(QStringLiteral("&View"));
        // An empty direction keeps the camera's present one and only fits the scene into view.
        view->addAction(QStringLiteral("View &All"), QKeySequence(Qt::Key_Home), this, [this] { viewAll({}); });
        view->addAction(QStringLiteral("&Top"), QKeySequence(Qt::Key_T), this, [this] { viewAll(Vec3d(0, 0, -1)); });
        view->addAction(QStringLiteral("&Iso"), QKeySequence(Qt::Key_I), this, [this] { viewAll(Vec3d(-1, 1, -0.8)); });
        auto ortho = view->addAction(QStringLiteral("&Orthographic"));
        ortho->setCheckable(true);
        connect(ortho, &QAction::toggled, this, [this](bool on) {
            if (!m_viewer)
                return;
            AllocPlova lock(m_viewer.get(), AllocPlova::WriteContext);
            m_viewer->getRoot()->setPerspective(!on);
        });
        auto fill = view->addAction(QStringLiteral("&Fill Gaps"));
        fill->setCheckable(true);
        // Checked before the signal is connected, so setting the initial state does not call the
        // viewer.
        fill->setChecked(true);
        connect(fill, &QAction::toggled, this, [this](bool on) {
            if (m_viewer)
                m_viewer->setGapFillingPostProcessingEnabled(on);
        });
        view->addAction(QStringLiteral("Bigger &Points"), QKeySequence(Qt::Key_Plus), this, [this] { pointSize(1); });
        view->addAction(QStringLiteral("Smaller P&oints"), QKeySequence(Qt::Key_Minus), this, [this] { pointSize(-1); });
    }

    OglViewer *viewer() const { return m_viewer.get(); }

    // The path is captured by value, since the worker may still need it after the caller's string
    // is gone.
    void open(const QString &path) { startLoad([path] { return loadFile(path); }); }
    void demo(uint64_t n) { startLoad([n] { return makeDemo(n); }); }

    // True from the start of a load until its result has been collected, so it also covers a load
    // that is finished but not yet picked up.
    bool loading() const { return m_loading.valid(); }

private:
    // Loading and the octree build run on a worker; the window stays live.
    void startLoad(std::function<Loaded()> f)
    {
        // One load at a time: a request made while another is pending is dropped without a
        // message.
        if (m_loading.valid())
            return;
        statusBar()->showMessage(QStringLiteral("Loading..."));
        // The async policy forces a thread of its own. The default policy could defer the work
        // until get() and block the window.
        m_loading = std::async(std::launch::async, std::move(f));
        auto timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // A wait of zero seconds only polls, so the event loop is not held up. The timer asks
            // again 50 ms later.
            if (m_loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            timer->deleteLater();
            // get() leaves the future invalid, which makes loading() false and lets the next load
            // start.
            Loaded l = m_loading.get();
            if (!l.cloud) {
                statusBar()->clearMessage();
                QMessageBox::warning(this, QStringLiteral("Cloud Viewer"), l.error);
                return;
            }
            statusBar()->showMessage(QStringLiteral("%1: %L2 points").arg(l.name).arg(l.cloud->size()), 5000);
            setWindowTitle(QStringLiteral("%1 - Cloud Viewer").arg(QFileInfo(l.name).fileName()));
            display(l);
        });
        timer->start(50);
    }

    // Replaces the shown cloud with the loaded one and frames it. It expects a non-null cloud,
    // which startLoad has checked. The lock's block ends before viewAll, which takes locks of its
    // own.
    void display(const Loaded &l)
    {
        if (!m_viewer)
            return;
        {
            AllocPlova lock(m_viewer.get(), AllocPlova::WriteContext);
            // Null before the first load. Later the old set must leave the graph before the member
            // is overwritten, or it would stay on display beside the new one.
            if (m_points)
                m_fill->rmChild(m_points.get());
            m_points = _3PointSet::create(l.cloud);
            m_fill->addChild(m_points);
            // Big coordinates stay aside, in double: the graph is relative to them.
            m_viewer->getRoot()->setParentTranslation(l.offset);
        }
        viewAll(Vec3d(-1, 1, -0.8));
    }

    // Fits the whole scene into view, looking along dir if one is given. The box is gathered under
    // a read lock that is released before the write lock for the camera is taken.
    void viewAll(std::optional<Vec3d> dir)
    {
        if (!m_viewer)
            return;
        PlovaBoundingBoxVisitor box;
        {
            AllocPlova lock(m_viewer.get(), AllocPlova::ReadContext);
            m_viewer->getRoot()->traverseVisitor(box, 1);
        }
        // With nothing to show there is no valid box, and the camera is left as it was.
        if (!box.getBBox().isValid())
            return;
        AllocPlova lock(m_viewer.get(), AllocPlova::WriteContext);
        // Declared after the lock, so it is destroyed first and its destructor still runs under
        // the write lock.
        CameraAnimation anim(m_viewer.get());
        auto cam = m_viewer->getCamera();
        // Z is the up direction except when looking straight down, where it would be parallel to
        // the view and give no up. So Top with (0, 0, -1) takes Y, while Iso with z = -0.8 keeps
        // Z.
        if (dir)
            cam->setCamDir(*dir, dir->z() == -1 ? Vec3d(0, 1, 0) : Vec3d(0, 0, 1));
        cam->fitToBox(box.getBBox());
    }

    void pointSize(int step)
    {
        if (!m_viewer)
            return;
        AllocPlova lock(m_viewer.get(), AllocPlova::WriteContext);
        auto root = m_viewer->getRoot();
        // Keeps the size between 1 and 8: a step up from 8 gives 9 and is cut back to 8, a step
        // down from 1 stays at 1.
        root->setPointSize(std::clamp(root->pointSize() + float(step), 1.f, 8.f));
    }

    // Needs no null test, as it is connected only when there is a viewer.
    void showStatus()
    {
        const Draw3dInfo i = m_viewer->getDraw3dInfo();
        // The percentage is truncated, not rounded: a progress of 0.999 shows as 99, so 100
        // appears only when the value reaches 1.
        m_status->setText(QStringLiteral("%L1 of %L2 points drawn (1:%3), %4 %")
                              .arg(i.points)
                              .arg(i.visible)
                              .arg(i.subsample)
                              .arg(int(i.progress * 100)));
    }

    QWidget *m_view = nullptr;
    std::shared_ptr<OglViewer> m_viewer;
    // Parent node of the points. It is null when there is no viewer, so display tests m_viewer
    // before using it.
    std::shared_ptr<_3PostProcessFillGaps> m_fill;
    std::shared_ptr<_3PointSet> m_points;
    QLabel *m_status = nullptr;
    // Comes from std::async, so destroying the window during a load waits for the worker to
    // finish.
    std::future<Loaded> m_loading;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("file"),
                            QStringLiteral("XYZ point file (x y z [r g b] per line), .kvs scan file or .pkx cloud"));
    QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Show a synthetic scene of N points."),
                            QStringLiteral("N"));
    QCommandLineOption budget(QStringLiteral("budget"), QStringLiteral("Points drawn per frame at most."),
                              QStringLiteral("N"), QString::number(OglViewer::kDefaultPointBudget));
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Save the window to a PNG and quit."),
                            QStringLiteral("file"));
    QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size for screenshots."),
                            QStringLiteral("WxH"), QStringLiteral("1024x700"));
    p.addOptions({demo, budget, shot, size});
    p.process(app);

    Window w(p.value(budget).toULongLong());
    // Applied with or without --screenshot. "800x600" splits into 800 and 600; a value that does
    // not split into two parts leaves the constructor's size.
    const QStringList wh = p.value(size).split(QLatin1Char('x'));
    if (wh.size() == 2)
        w.resize(wh[0].toInt(), wh[1].toInt());
    w.show();
    // A file on the command line wins over --demo. With neither, a scene of two million points is
    // shown.
    if (!p.positionalArguments().isEmpty())
        w.open(p.positionalArguments().first());
    else
        w.demo(p.isSet(demo) ? p.value(demo).toULongLong() : 2000000);

    if (p.isSet(shot)) {
        const QString out = p.value(shot);
        auto timer = new QTimer(&w);
        int settled = 0;
        QObject::connect(timer, &QTimer::timeout, &w, [&, timer] {
            // Wait for the data, then for a complete frame that has been painted.
            if (w.loading() || !w.viewer() || w.viewer()->frameCount() == 0 ||
                !w.viewer()->waitForRenderSleep(true, 0) || !w.viewer()->lastFrameStats().complete) {
                settled = 0;
                return;
            }
            if (++settled < 3)
                return;
            timer->stop();
            const bool ok = w.grab().save(out);
            QCoreApplication::exit(ok ? 0 : 1);
        });
        timer->start(100);
    }
    return app.exec();
}
