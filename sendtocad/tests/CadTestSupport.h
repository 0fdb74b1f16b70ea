#pragma once
// What the plug-in's tests share: a private endpoint folder, the fake CAD
// program as a second process, a 2-D scan view that offers the pick
// interface, a scan in a folder, and a bounded wait that runs the event loop.
#include <zytest/EventLoopWait.h>
#include <pick/SendToHarvoHandler.h>

#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace cadtest {

namespace Zy = Zyv4m8p0i23502t0;

// Peers are separate processes here: a longer bound than the shared default.
inline bool waitFor(const std::function<bool()> &done, int boundMs = 20000)
{
    return zytest::waitFor(done, boundMs);
}

// Endpoints of this test only: the CAD names are fixed, and other tests
// (and people) run fake CAD programs on this machine at the same time.
class PrivateEndpoints {
public:
    PrivateEndpoints() : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~PrivateEndpoints() { qputenv("XDG_RUNTIME_DIR", m_old); }
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

// tools/fake-cad as a second process; started with its arguments, ready
// once it said so.
class FakeCadProcess {
public:
    explicit FakeCadProcess(const QStringList &args)
    {
        m_process.setProgram(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/fake-cad"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start();
        QDeadlineTimer deadline(20000);
        while (!m_output.contains("ready") && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
    }
    ~FakeCadProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    bool ready() const { return m_output.contains("ready"); }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    // Gone without a word, as a program that crashed or was closed.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(20000);
    }
    bool waitGone() { return m_process.waitForFinished(20000); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A 2-D scan view as the pick mode sees it: pixels are zoom units wide,
// the image unscrolled.
class TestScanView : public Zy::BaseViewer, public Zy::EventTarget, public Zy::SendToHarvoPickView {
public:
    explicit TestScanView(Zy::Object *shown = nullptr, int role = Role2dScan) : BaseViewer(Type2d, role)
    {
        setObject(shown);
    }
    QPoint windowToImage(const QPoint &window) const override
    {
        return Zy::pickWindowToImage(QPointF(window), QPointF(0, 0), zoom);
    }
    double getZoomFactor() const override { return zoom; }
    Zy::SmartPtr<Zy::Object> getShownObject() const override { return Zy::SmartPtr<Zy::Object>(getObject()); }
    void invalidateView(const QRect *, Zy::Object *) override { ++repaints; }

    // The window point in the middle of a pixel.
    QPoint windowPointOf(int col, int row) const
    {
        return QPoint(int((col + 0.5) * zoom), int((row + 0.5) * zoom));
    }

    double zoom = 4.0;
    int repaints = 0;
};

// A scan of cols x rows points (x = col + 0.25, y = row * 0.5, z = 1.5 + col
// / 8), with no measurement at the cells `holes` lists.
inline Zy::SmartPtr<Zy::PtSetObject> makeScan(int cols, int rows, const std::vector<QPoint> &holes = {})
{
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String(u"Scan 1")));
    Zy::SmartPtr<Zy::PointSet> points(new Zy::PointSet);
    points->allocate(std::uint32_t(cols), std::uint32_t(rows), Zy::FieldXYZ);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            float *p = points->xyz(std::uint32_t(c)) + std::size_t(r) * 3;
            p[0] = float(c) + 0.25f;
            p[1] = float(r) * 0.5f;
            p[2] = 1.5f + float(c) / 8.0f;
        }
    for (const QPoint &h : holes) {
        float *p = points->xyz(std::uint32_t(h.x())) + std::size_t(h.y()) * 3;
        p[0] = p[1] = p[2] = 0.0f;
    }
    points->validateData();
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    data->setPointSet(points.get());
    scan->setScanDataInterf(data.get());
    return scan;
}

// A rotation about z by 90 degrees, then a translation (row vectors).
inline Zy::Mat4d<double> turnAndShift(double tx, double ty, double tz)
{
    Zy::Mat4d<double> m;
    m.at(0, 1) = 1.0;  // x -> y
    m.at(1, 0) = -1.0; // y -> -x
    m.at(2, 2) = 1.0;
    m.at(3, 0) = tx;
    m.at(3, 1) = ty;
    m.at(3, 2) = tz;
    m.at(3, 3) = 1.0;
    return m;
}

// A model context of its own, current while the fixture lives.
class ContextScope {
public:
    ContextScope()
    {
        m_previous = Zy::Models::instance()->theID();
        m_id = Zy::Models::instance()->newContext(Zy::String(u"sendtocad"), true);
    }
    ~ContextScope()
    {
        Zy::Models::instance()->rmContext(m_id);
        Zy::Models::instance()->setCurrent(m_previous);
    }
    Zy::ModelContext *context() const { return Zy::Models::instance()->context(m_id).get(); }

private:
    int m_id = -1;
    int m_previous = -1;
};

} // namespace cadtest
