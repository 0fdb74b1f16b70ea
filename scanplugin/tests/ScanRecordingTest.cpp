// Scan recording against the scanner peer over loopback: "Scan:Start#Grey"
// prepares the scan in the workspace, the lines go into numbered scan files
// (checked by an independent reader of the file format), split at the
// per-file limit, and a dropped connection keeps every complete line.
#include "ConnectedInterface.h"
#include "RecordedFiles.h"
#include "ScanTestSupport.h"

#include <FakeScanner.h>
#include <LiveColumns.h>
#include <RemoteOnlineVisTimer.h>
#include <ZyOpChannel_common.h>

#include <Common/ScanAppChannelHost.h>
#include <plugin/PlugAppInterf.h>
#include <plugin/ScanPluginRegistration.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/ScanDataStream.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/storage/PtSetObject.h>

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <future>
#include <condition_variable>
#include <mutex>

using namespace scantest;
using Zy::ScanAppInterf;
namespace fs = std::filesystem;

namespace {

struct Registration {
    Registration() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registration() { Zy::ScanPluginRegistration::unregisterAll(); }
};

bool run(const char16_t *name)
{
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
    return Zy::UIDispatcher::the().getCommand(Zy::String(name))->evaluateAndExecute(state.get());
}

// The plug-in connected to the scanner peer, which records into `scans`.
struct Recording {
    explicit Recording(const fake_scanner::ScanScene &scene, std::chrono::milliseconds interval = {})
        : configured(configure(scene, interval))
    {
    }
    bool waitUntilIdle() { return listening && configured && connected.waitUntilIdle(scanner); }
    std::vector<int> reported() { return connected.reportedCodes(); }
    fs::path file(int number) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "Scan%03d.kvs", number);
        return scans / name;
    }
    // The scanner's parameters name the scan folder before the plug-in connects.
    bool configure(const fake_scanner::ScanScene &scene, std::chrono::milliseconds interval)
    {
        auto p = fake_scanner::defaultParameters();
        p.set(0, 22, scans.string());
        // a streaming scanner says so in its parameters
        if (scene.streamed)
            p.set(1, 27, 8);
        scanner.setParameters(p);
        scanner.setScanScene(scene, interval);
        return fs::create_directories(scans);
    }

    fake_scanner::FakeScanner scanner;
    const bool listening = scanner.listen(0);
    QTemporaryDir folder;
    const fs::path scans = fs::path(folder.path().toStdString()) / "scans";
    const bool configured;
    ConnectedInterface connected {scanner, true};
    ScanAppInterf &app = connected.app;
};

// Lines the program's reader finds in a file being written (0: none yet).
size_t linesIn(const fs::path &path)
{
    try {
        Zy::KvsReader r;
        r.open(path.string());
        return r.lineCount();
    } catch (const std::exception &) {
        return 0;
    }
}

// Line `index` of the stored scan as the recording must write it: the line
// the scanner sent, or with oversampling the mean of its group.
Zy::ScanLine storedLine(const fake_scanner::ScanScene &scene, int index)
{
    if (scene.oversample < 2)
        return scene.line(index);
    Zy::LineMeanSubsampler s(uint64_t(scene.oversample));
    for (int k = 0; k < scene.oversample; ++k)
        s.append(scene.line(index * scene.oversample + k), index * scene.oversample + k);
    return s.outputLine();
}

std::vector<std::string> texts(fake_scanner::FakeScanner &s, const std::string &name)
{
    std::vector<std::string> out;
    for (const auto &r : s.received())
        if (r.name == name)
            out.push_back(r.text);
    return out;
}

// The live picture a file's lines give, drawn from the file as the program
// reads it back (a half-line file line gives two columns: the first half
// reversed in its column, the second as it comes half the columns on), in a
// picture of the scan's grid.
QImage pictureOfFile(const fs::path &path, const Zy::Scan2DataR &data)
{
    Zy::KvsReader reader;
    reader.open(path.string());
    Zy::PointSet fromFile;
    Zy::readScanFile(reader, fromFile);
    const int cols = data.columnCount(), rows = data.rowCount();
    EXPECT_EQ(fromFile.sizeRows(), rows);
    Zy::ScanPicture picture(cols, rows);
    const Zy::MapColor map {0, 2047, {}};
    for (int k = 0; k < std::min(fromFile.sizeCols(), cols); ++k)
        picture.drawColumn(fromFile, k, map);
    return picture.snapshot();
}

// Every cell of a scan's grid points the way the scanner measured it
// (within a milliradian): its column's and row's angles in the scene.
// Oversampled scans average their lines' angles and are not checked.
void expectCellsPointAsMeasured(const Zy::PointSet &points, const fake_scanner::ScanScene &scene)
{
    if (scene.oversample != 1)
        return;
    int seen = 0;
    for (int g = 0; g < points.sizeCols(); g += 7)
        for (int row : {0, scene.rows / 2, scene.rows - 1}) {
            if (!points.isPoint(g, row))
                continue;
            const Zy::ScanPt p = points.getScanPt(g, row);
            const double phi = scene.phiOf(g), theta = scene.thetaOf(row);
            const double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            const double cosine = (p.x * std::sin(theta) * std::cos(phi) + p.y * std::sin(theta) * std::sin(phi) +
                                   p.z * std::cos(theta)) / d;
            EXPECT_GT(cosine, std::cos(0.001)) << "column " << g << " row " << row;
            ++seen;
        }
    EXPECT_GT(seen, 10);
}

// The notices an object's attribute 2 gave out, in order.
struct NoticeLog : Zy::Observer {
    explicit NoticeLog(std::vector<Zy::String> &seen) : seen(seen) {}
    int changedNotify(Zy::Observer *changed, Zy::Observer *) override
    {
        if (auto *a = dynamic_cast<Zy::StringAttr *>(changed))
            seen.push_back(a->getValueString());
        return 0;
    }
    std::vector<Zy::String> &seen;
};

} // namespace

TEST(ScanRecording, ScanStartRecordsEveryLineIntoANumberedFileInEveryColumnMode)
{
    Registration registration;
    QTemporaryDir kept; // the files of every case, read at the end in one go
    struct Checked {
        fake_scanner::ScanScene scene;
        fs::path file;
    };
    std::vector<Checked> checked;
    const struct Case {
        int mode;
        int oversample;
    } cases[] = {{2, 1}, {1, 1}, {0, 1}, {3, 1}, {2, 2}, {0, 3}};
    for (const Case &t : cases) {
        SCOPED_TRACE("mode " + std::to_string(t.mode) + " oversample " + std::to_string(t.oversample));
        fake_scanner::ScanScene scene;
        scene.columnMode = t.mode;
        scene.columns = 48;
        scene.rows = 30;
        scene.oversample = t.oversample;
        Recording r(scene);
        ASSERT_TRUE(r.waitUntilIdle());
        // a file of an earlier scan is kept: the new one takes the next number
        if (t.mode == 1)
            std::ofstream(r.file(0)) << "earlier";

        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        ASSERT_TRUE(r.scanner.waitForCommand("ScanStart2"));
        EXPECT_TRUE(texts(r.scanner, "ScanStop").empty());
        const int stored = scene.halfLines() ? scene.columns / 2 : scene.columns;
        const fs::path path = r.file(t.mode == 1 ? 1 : 0);
        ASSERT_TRUE(waitFor([&] { return linesIn(path) == size_t(stored); })) << linesIn(path);
        if (t.mode == 1) {
            std::ifstream earlier(r.file(0));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
        }

        // the scan is in the workspace's scans folder, named after its file
        {
            Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
            Zy::RootObject *root = r.app.getModelRoot();
            ASSERT_TRUE(root);
            Zy::PtSetFolder *folder = Zy::findScansFolder(*root, false);
            ASSERT_TRUE(folder);
            ASSERT_EQ(folder->children().size(), 1u);
            EXPECT_EQ(folder->children()[0]->getName(), Zy::String::fromUtf8(path.stem().string()));
            // every cell of the grid recorded points the way the scanner
            // measured it: the 2-D read-out, the measures and the 3-D view
            // take the points from here
            auto *scan = dynamic_cast<Zy::PtSetObject *>(folder->children()[0].get());
            const Zy::PointSet *points = scan ? scan->getPointSet() : nullptr;
            ASSERT_TRUE(points);
            {
                SCOPED_TRACE("recorded");
                expectCellsPointAsMeasured(*points, scene);
            }
            // and so does the scan opened again from its file: the same grid
            // (in the picture's order) with the same places
            const fs::path copy =
                fs::path(kept.path().toStdString()) / ("case" + std::to_string(checked.size()) + ".kvs");
            fs::copy_file(path, copy);
            Zy::SmartPtr<Zy::PtSetObject> opened(new Zy::PtSetObject(u"opened"));
            opened->setFilePath(Zy::String::fromUtf8(copy.string()));
            ASSERT_EQ(opened->load(), 0);
            const Zy::PointSet *back = opened->getPointSet();
            ASSERT_TRUE(dynamic_cast<const Zy::Scan2DataR *>(back));
            ASSERT_EQ(back->sizeCols(), points->sizeCols());
            ASSERT_EQ(back->sizeRows(), points->sizeRows());
            {
                SCOPED_TRACE("opened again");
                expectCellsPointAsMeasured(*back, scene);
            }
            int differ = 0;
            for (int g = 0; g < back->sizeCols(); ++g)
                for (int row = 0; row < back->sizeRows(); ++row) {
                    const Zy::ScanPt a = points->getScanPt(g, row), b = back->getScanPt(g, row);
                    if (points->distance(uint32_t(g))[row] != back->distance(uint32_t(g))[row] ||
                        std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) > 1e-4f)
                        ++differ;
                }
            EXPECT_EQ(differ, 0) << "cells of the opened scan unlike the recorded one's";
            checked.push_back({scene, copy});
        }
        EXPECT_TRUE(r.reported().empty());
    }

    std::vector<fs::path> paths;
    for (const auto &c : checked)
        paths.push_back(c.file);
    const QJsonObject files = readWithPython(paths);
    ASSERT_EQ(files.size(), qsizetype(checked.size())) << "the independent reader refused a file";
    for (const auto &c : checked) {
        SCOPED_TRACE("mode " + std::to_string(c.scene.columnMode) + " oversample " + std::to_string(c.scene.oversample));
        const QJsonObject file = files[QString::fromStdString(c.file.string())].toObject();
        const QJsonObject header = file["header"].toObject();
        EXPECT_EQ(header["rows"].toInt(), c.scene.halfLines() ? 2 * c.scene.rows : c.scene.rows);
        EXPECT_EQ(header["layout"].toInt(), 0x06);
        const QJsonArray lines = file["lines"].toArray();
        const int stored = c.scene.halfLines() ? c.scene.columns / 2 : c.scene.columns;
        ASSERT_EQ(lines.size(), stored);
        for (int i = 0; i < stored; ++i)
            expectLine(lines[i].toObject(), storedLine(c.scene, i), i);
    }
}

TEST(ScanRecording, AFullFileIsAcceptedAndTheScanGoesOnInTheNextNumberedFile)
{
    Registration registration;
    QTemporaryDir kept;
    struct Checked {
        fake_scanner::ScanScene scene;
        std::vector<fs::path> files;
        std::vector<int> linesPerFile;
    };
    std::vector<Checked> checked;
    const struct Case {
        int mode;
        int columns;
        int limit; // the parameters' limit (halved for half-lines)
        std::vector<int> linesPerFile;
    } cases[] = {{2, 60, 25, {25, 25, 10}}, {0, 60, 50, {25, 5}}, {1, 50, 25, {25, 25}}};
    for (const Case &t : cases) {
        SCOPED_TRACE("mode " + std::to_string(t.mode));
        fake_scanner::ScanScene scene;
        scene.columnMode = t.mode;
        scene.columns = t.columns;
        scene.rows = 20;
        scene.linesPerFile = t.limit;
        Recording r(scene);
        ASSERT_TRUE(r.waitUntilIdle());
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        const int files = int(t.linesPerFile.size());
        ASSERT_TRUE(waitFor([&] { return linesIn(r.file(files - 1)) == size_t(t.linesPerFile.back()); }));
        // every full file was acknowledged with its number, the last one is not (yet)
        std::vector<std::string> accepted;
        for (int k = 0; k + 1 < files; ++k)
            accepted.push_back("ScanAccepted (" + std::to_string(k) + ";0;)");
        ASSERT_TRUE(waitFor([&] { return texts(r.scanner, "ScanAccepted").size() >= accepted.size(); }));
        EXPECT_EQ(texts(r.scanner, "ScanAccepted"), accepted);
        EXPECT_FALSE(fs::exists(r.file(files)));
        // the progress title names the current file and its place
        ASSERT_TRUE(::firstOpChannel());
        EXPECT_EQ(::firstOpChannel()->getProgressTitle(),
                  "Recording Scan00" + std::to_string(files - 1) + " (# " + std::to_string(files) + ")");
        // the scan's object follows the file being written
        {
            Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
            Zy::PtSetFolder *folder = Zy::findScansFolder(*r.app.getModelRoot(), false);
            ASSERT_TRUE(folder && folder->children().size() == 1u);
            EXPECT_EQ(folder->children()[0]->getName().toUtf8(), r.file(files - 1).stem().string());
        }
        EXPECT_TRUE(r.reported().empty());
        Checked c {scene, {}, t.linesPerFile};
        for (int k = 0; k < files; ++k) {
            c.files.push_back(fs::path(kept.path().toStdString()) /
                              ("case" + std::to_string(checked.size()) + "-" + std::to_string(k) + ".kvs"));
            fs::copy_file(r.file(k), c.files.back());
        }
        checked.push_back(c);
    }

    std::vector<fs::path> paths;
    for (const auto &c : checked)
        paths.insert(paths.end(), c.files.begin(), c.files.end());
    const QJsonObject read = readWithPython(paths);
    ASSERT_EQ(read.size(), qsizetype(paths.size())) << "the independent reader refused a file";
    for (const auto &c : checked) {
        SCOPED_TRACE("mode " + std::to_string(c.scene.columnMode));
        int sent = 0;
        for (size_t k = 0; k < c.files.size(); ++k) {
            SCOPED_TRACE("file " + std::to_string(k));
            const QJsonObject file = read[QString::fromStdString(c.files[k].string())].toObject();
            // a completed file is closed; the one being written is not
            const bool last = k + 1 == c.files.size();
            EXPECT_EQ(file["closed"].toBool(), !last);
            if (!last) {
                EXPECT_TRUE(file["info"].toString().contains("completed=1"));
            }
            const QJsonArray lines = file["lines"].toArray();
            ASSERT_EQ(lines.size(), c.linesPerFile[k]);
            for (int i = 0; i < lines.size(); ++i)
                expectLine(lines[i].toObject(), c.scene.line(sent + i), i);
            sent += int(lines.size());
        }
    }
}

// A connection that ends during a scan, lost at the scanner or switched off
// here (automatic connection off, as a double click on the connection button
// does): the scan keeps every complete line and the user is told which; a
// switched-off scanner hears "ScanStop (0)" first, so it does not scan on.
TEST(ScanRecording, AConnectionEndingDuringAScanKeepsEveryCompleteLine)
{
    Registration registration;
    const struct Case {
        const char *what;
        bool switchedOff;
        const char *told;
    } cases[] = {{"lost", false, "The connection to the scanner ended during the scan"},
                 {"switched off", true, "The scan was stopped: the connection to the scanner was switched off"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_scanner::ScanScene scene;
        scene.columns = 40;
        scene.rows = 25;
        Recording r(scene, std::chrono::milliseconds(-1)); // lines go out when released
        ASSERT_TRUE(r.waitUntilIdle());
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        ASSERT_TRUE(r.scanner.waitForCommand("ScanStart2"));
        ASSERT_TRUE(waitFor([&] { return r.scanner.heldLines() == size_t(scene.columns); }));
        r.scanner.releaseLines(13);
        ASSERT_TRUE(waitFor([&] { return linesIn(r.file(0)) == 13; }));
        std::mutex told;
        QStringList boxes;
        const auto previousBox = Zy::setMessageBoxResponder([&](const Zy::String &text, const Zy::String &, unsigned) {
            std::lock_guard lock(told);
            boxes << text.toQString();
            return int(Zy::IDOK);
        });
        struct Restore {
            Zy::MessageBoxResponder box;
            ~Restore() { Zy::setMessageBoxResponder(box); }
        } restore {previousBox};
        if (c.switchedOff)
            r.app.getSettings()->setInt(Zy::AppSettings::TokOperationMode, 0);
        else
            r.scanner.dropConnection();
        ASSERT_TRUE(r.scanner.waitForDisconnect());
        EXPECT_EQ(texts(r.scanner, "ScanStop"),
                  c.switchedOff ? std::vector<std::string> {"ScanStop (0)"} : std::vector<std::string> {});
        // at once, not when the program ends: the file is closed as incomplete,
        // the scan stays marked, the user is told, and the recording has ended
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(told);
            return !boxes.isEmpty();
        }));
        const QJsonObject file = readWithPython(r.file(0));
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(file["closed"].toBool());
        EXPECT_TRUE(file["info"].toString().contains("completed=0")) << file["info"].toString().toStdString();
        const QJsonArray lines = file["lines"].toArray();
        ASSERT_EQ(lines.size(), 13);
        for (int i = 0; i < 13; ++i)
            expectLine(lines[i].toObject(), scene.line(i), i);
        {
            std::lock_guard lock(told);
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].contains(c.told)) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("\"Scan000 (incomplete)\"")) << boxes[0].toStdString();
        }
        EXPECT_NE(r.app.getOperationState(), ScanAppInterf::StateScanning);
        EXPECT_FALSE(r.app.getCurrentScan());
        Zy::SmartPtr<Zy::PointSet> points;
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        Zy::PtSetFolder *folder = Zy::findScansFolder(*r.app.getModelRoot(), false);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->children().size(), 1u);
        EXPECT_EQ(folder->children()[0]->getName(), Zy::String(u"Scan000 (incomplete)"));
        auto *scan = dynamic_cast<Zy::PtSetObject *>(folder->children()[0].get());
        points = scan ? scan->getPointSet() : nullptr;
        ASSERT_TRUE(points);
        lock.release();
        // the lines kept are the user's to use, as a finished scan's, once shown
        EXPECT_TRUE(waitFor([&] { return points->isAvailableToThread(); }));
    }
}

TEST(ScanRecording, TheScansEndCompletesClosesAndAcknowledgesItsFile)
{
    Registration registration;
    using End = fake_scanner::ScanScene::End;
    const struct Case {
        const char *what;
        End end;
        int stopAfter;
    } cases[] = {{"completed", End::Completed, 0}, {"stopped by the scanner", End::Stopped, 17}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        fake_scanner::ScanScene scene;
        scene.columns = 40;
        scene.rows = 20;
        scene.end = t.end;
        scene.stopAfter = t.stopAfter;
        Recording r(scene);
        ASSERT_TRUE(r.waitUntilIdle());
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        // the plain interface keeps a stopped scan
        ASSERT_TRUE(r.scanner.waitForCommand("ScanAccepted"));
        EXPECT_EQ(texts(r.scanner, "ScanAccepted"), (std::vector<std::string> {"ScanAccepted (0;)"}));
        ASSERT_TRUE(waitFor([&] { return r.app.getOperationState() != ScanAppInterf::StateScanning; }));
        EXPECT_FALSE(r.app.getCurrentScan());
        Zy::SmartPtr<Zy::PointSet> points;
        {
            Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
            Zy::PtSetFolder *folder = Zy::findScansFolder(*r.app.getModelRoot(), false);
            ASSERT_TRUE(folder && folder->children().size() == 1u);
            EXPECT_EQ(folder->children()[0]->getName(), Zy::String(u"Scan000"));
            auto *scan = dynamic_cast<Zy::PtSetObject *>(folder->children()[0].get());
            points = scan ? scan->getPointSet() : nullptr;
            ASSERT_TRUE(points);
        }
        // once shown, the recorded points are the user's, not the channel thread's
        EXPECT_TRUE(waitFor([&] { return !(points->stateFlags() & Zy::PointSet::Loading); }));
        EXPECT_TRUE(points->isAvailableToThread());
        const QJsonObject file = readWithPython(r.file(0));
        ASSERT_FALSE(file.isEmpty()) << "the independent reader refused the file";
        EXPECT_TRUE(file["closed"].toBool());
        EXPECT_TRUE(file["info"].toString().contains("completed=1"));
        const QJsonArray lines = file["lines"].toArray();
        const int sent = t.end == End::Stopped ? t.stopAfter : scene.columns;
        ASSERT_EQ(lines.size(), sent);
        for (int i = 0; i < sent; ++i)
            expectLine(lines[i].toObject(), scene.line(i), i);
        EXPECT_TRUE(r.reported().empty());
    }
}

// A streaming scanner's scan is stored as its stream, split at the per-file
// limit: the line information that crosses the limit ends one file and opens
// the next, every full file is acknowledged with ";0;)", the last with ";)",
// each file holds exactly its lines (read by the independent reader from the
// format's description). Stream replies end anywhere inside a message. The
// live preview reads the files back afterwards (its timer is driven by the
// test here): of the three files queued, the oldest is dropped unseen, the
// others are shown in turn; the scan data and its picture end showing the
// last file's lines, the picture exactly as one drawn from that file.
TEST(ScanRecording, AStreamedScanIsStoredSplitAndAcknowledgedFileByFile)
{
    Registration registration;
    fake_scanner::ScanScene scene;
    scene.columns = 60;
    scene.rows = 20;
    scene.linesPerFile = 25;
    scene.streamed = true;
    scene.streamBlock = 777;
    scene.sectionPoints = 7;
    scene.end = fake_scanner::ScanScene::End::Completed;
    Recording r(scene);
    ASSERT_TRUE(r.waitUntilIdle());
    std::shared_ptr<OpChannel> channel = ::firstOpChannel();
    ASSERT_TRUE(channel && channel->visTimer());
    RemoteOnlineVisTimer &timer = *channel->visTimer();
    timer.setInterval(24 * 3600 * 1000); // called by the test below
    ASSERT_TRUE(run(u"Scan:Start#Grey"));
    ASSERT_TRUE(waitFor([&] { return texts(r.scanner, "ScanAccepted").size() == 3; }));
    EXPECT_EQ(texts(r.scanner, "ScanAccepted"),
              (std::vector<std::string> {"ScanAccepted (0;0;)", "ScanAccepted (1;0;)", "ScanAccepted (2;)"}));
    ASSERT_TRUE(waitFor([&] { return r.app.getOperationState() != ScanAppInterf::StateScanning; }));
    EXPECT_TRUE(r.reported().empty());
    EXPECT_FALSE(fs::exists(r.file(3)));

    const QJsonObject read = readWithPython(std::vector<fs::path> {r.file(0), r.file(1), r.file(2)});
    ASSERT_EQ(read.size(), 3) << "the independent reader refused a file";
    const struct Expected {
        int first, count;
        bool crossing; // ends with the next file's first line information
    } expected[] = {{0, 25, true}, {25, 25, true}, {50, 10, false}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        const QJsonObject file = read[QString::fromStdString(r.file(k).string())].toObject();
        expectStreamedFile(file, scene, expected[k].first, expected[k].count, expected[k].crossing);
    }

    // every file waits for the live preview; the oldest of three goes unseen
    ScanWriteInterfaceManager &writers = channel->writerManager();
    ASSERT_EQ(writers.size(), 3u);
    const int unseen = writers.oldest()->instanceNumber;
    Zy::Scan2DataR *data = writers.current()->getScanData();
    ASSERT_TRUE(data);
    // the scanner is done, the preview is not: the points are still the recording's
    EXPECT_FALSE(data->isAvailableToThread());
    std::vector<Zy::String> notices;
    Zy::SmartPtr<NoticeLog> observer(new NoticeLog(notices));
    {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        ASSERT_TRUE(data->getContainer());
        data->getContainer()->noticeAttr()->addObserver(observer.get(), 100);
    }
    Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(data->columnCount(), data->rowCount()));
    Zy::ScanPicture::attach(data, picture.get());
    timer.onTimer();
    EXPECT_EQ(writers.size(), 2u);
    EXPECT_NE(timer.lastWriterNumber(), unseen);
    std::vector<int> shown;
    for (int calls = 0; calls < 20 && !writers.empty(); ++calls) {
        timer.onTimer();
        if (shown.empty() || shown.back() != timer.lastWriterNumber())
            shown.push_back(timer.lastWriterNumber());
    }
    EXPECT_TRUE(writers.empty());
    EXPECT_EQ(shown, (std::vector<int> {unseen + 1, unseen + 2}));
    // all shown: the points are anyone's (the commands of the user-interface
    // thread, a worker), and the scan's observers heard it for each file
    EXPECT_FALSE(data->stateFlags() & Zy::PointSet::Loading);
    EXPECT_TRUE(std::async(std::launch::async, [data] { return data->isAvailableToThread(); }).get());
    EXPECT_EQ(std::count(notices.begin(), notices.end(), Zy::AttrStrings::key(Zy::AttrStrings::ScanFinished)), 3);
    {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        if (data->getContainer())
            data->getContainer()->noticeAttr()->rmObserver(observer.get());
    }
    Zy::ScanPicture::detach(data, picture.get());
    EXPECT_EQ(picture->snapshot(), pictureOfFile(r.file(2), *data)) << "the picture shows exactly the last file";
    EXPECT_TRUE(r.reported().empty());

    // the scan's object is the last file's, its grid holds that file's lines
    Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
    Zy::PtSetFolder *folder = Zy::findScansFolder(*r.app.getModelRoot(), false);
    ASSERT_TRUE(folder && folder->children().size() == 1u);
    auto *scan = dynamic_cast<Zy::PtSetObject *>(folder->children()[0].get());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->getName(), Zy::String(u"Scan002"));
    Zy::PointSet *points = scan->getPointSet();
    ASSERT_TRUE(points);
    for (int c : {0, 9}) {
        const Zy::ScanLine want = scene.line(50 + c);
        for (uint32_t row : {0u, 11u}) {
            const int32_t *d = points->distance(uint32_t(c));
            ASSERT_TRUE(d);
            // through the phase and back: within one step of 0.1 mm
            EXPECT_NEAR(d[row], want.point(row).distance, 1) << "column " << c << " row " << row;
        }
    }
}

// A recorded scan unloaded and loaded again from its file comes back as a
// recorded scan with the scanner parameters and records it was recorded
// with (the calibrations read them), on either road, and with the points of
// the file, each pointing the way it was measured.
TEST(ScanRecording, AReloadedScanKeepsItsScannerParameters)
{
    Registration registration;
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "line by line");
        fake_scanner::ScanScene scene;
        scene.columns = 30;
        scene.rows = 20;
        scene.streamed = streamed;
        scene.end = fake_scanner::ScanScene::End::Completed;
        Recording r(scene);
        ASSERT_TRUE(r.waitUntilIdle());
        std::shared_ptr<OpChannel> channel = ::firstOpChannel();
        ASSERT_TRUE(channel);
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        ASSERT_TRUE(r.scanner.waitForCommand("ScanAccepted"));
        ASSERT_TRUE(waitFor([&] { return r.app.getOperationState() != ScanAppInterf::StateScanning; }));
        if (streamed && channel->visTimer())
            for (int calls = 0; calls < 20 && !channel->writerManager().empty(); ++calls)
                channel->visTimer()->onTimer();

        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        Zy::PtSetFolder *folder = Zy::findScansFolder(*r.app.getModelRoot(), false);
        ASSERT_TRUE(folder && folder->children().size() == 1u);
        auto *scan = dynamic_cast<Zy::PtSetObject *>(folder->children()[0].get());
        ASSERT_TRUE(scan);
        auto *recorded = dynamic_cast<Zy::Scan2DataR *>(scan->getPointSet());
        ASSERT_TRUE(recorded);
        const Zy::ScannerParamText param = recorded->getScannerParam();
        ASSERT_TRUE(param.get(2, 1) && param.get(0, 22));

        // the user-interface layer gives the completed scan its file (PlugAppInterf)
        if (scan->getFilePath().isEmpty())
            scan->setFilePath(Zy::String::fromUtf8(r.file(0).string()));
        scan->unload();
        ASSERT_FALSE(scan->isLoaded());
        ASSERT_EQ(scan->load(), 0);
        auto *back = dynamic_cast<Zy::Scan2DataR *>(scan->getPointSet());
        ASSERT_TRUE(back) << "reloaded as plain points";
        EXPECT_EQ(back->getScannerParam().values, param.values);
        EXPECT_EQ(back->getViewDef().columns, Zy::ScanViewDef::from(param).columns);
        EXPECT_EQ(back->getViewDef().rows, scene.rows);
        EXPECT_EQ(back->getHardware().oversample, Zy::ScannerHW::from(param).oversample);
        EXPECT_EQ(back->getOperator().name, Zy::ScanOperator::from(param).name);
        EXPECT_EQ(back->getOperation().project, Zy::ScanOperation::from(param).project);
        EXPECT_TRUE(back->getCalib());
        // the points are the file's
        ASSERT_EQ(back->sizeCols(), scene.columns);
        for (int c : {0, 17})
            for (uint32_t row : {0u, 13u})
                EXPECT_NEAR(back->distance(uint32_t(c))[row], scene.line(c).point(row).distance, streamed ? 1 : 0)
                    << "column " << c << " row " << row;
        // and point the way they were measured (a streamed line spans the scan's rows)
        expectCellsPointAsMeasured(*back, scene);
        EXPECT_TRUE(r.reported().empty());
    }
}

// The live picture of a line-recorded scan is drawn by the user-interface
// thread from what the channel's thread put into the grid; after the scan it
// shows exactly the file, in either kind of line.
TEST(ScanRecording, TheLivePictureOfALineRecordedScanEqualsItsFile)
{
    Registration registration;
    for (const int mode : {2, 0}) {
        SCOPED_TRACE("column mode " + std::to_string(mode));
        fake_scanner::ScanScene scene;
        scene.columns = 240;
        scene.rows = 30;
        scene.columnMode = mode;
        scene.end = fake_scanner::ScanScene::End::Completed;
        Recording r(scene, std::chrono::milliseconds(-1)); // lines go out when released
        ASSERT_TRUE(r.waitUntilIdle());
        std::shared_ptr<OpChannel> channel = ::firstOpChannel();
        ASSERT_TRUE(channel);
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        ASSERT_TRUE(r.scanner.waitForCommand("ScanStart2"));
        ASSERT_TRUE(waitFor([&] { return r.scanner.heldLines() == size_t(scene.linesSent()); }));
        Zy::Scan2DataR *data = channel->writerManager().current()->getScanData();
        ASSERT_TRUE(data);
        Zy::SmartPtr<Zy::ScanPicture> picture(new Zy::ScanPicture(data->columnCount(), data->rowCount()));
        Zy::ScanPicture::attach(data, picture.get());
        r.scanner.releaseLines(scene.linesSent() / 2);
        // drawn on this thread while the rest is still to come
        ASSERT_TRUE(waitFor([&] { return channel->liveColumns()->updates() > 0; }));
        r.scanner.releaseLines();
        ASSERT_TRUE(waitFor([&] { return texts(r.scanner, "ScanAccepted").size() == 1; }));
        ASSERT_TRUE(waitFor([&] { return r.app.getOperationState() != ScanAppInterf::StateScanning; }));
        Zy::ScanPicture::detach(data, picture.get());
        EXPECT_EQ(picture->snapshot(), pictureOfFile(r.file(0), *data));
        EXPECT_TRUE(r.reported().empty());
    }
}

// The scanner peer's wake-ups pile up when the test releases lines faster
// than its thread reads them: every line still goes out (a pile of them once
// read as the peer's stop, and the scan never completed).
TEST(ScanRecording, LinesReleasedInQuickSuccessionAllArrive)
{
    Registration registration;
    fake_scanner::ScanScene scene;
    scene.columns = 40;
    scene.rows = 8;
    scene.end = fake_scanner::ScanScene::End::Completed;
    Recording r(scene, std::chrono::milliseconds(-1)); // lines go out when released
    ASSERT_TRUE(r.waitUntilIdle());
    ASSERT_TRUE(run(u"Scan:Start#Grey"));
    ASSERT_TRUE(r.scanner.waitForCommand("ScanStart2"));
    ASSERT_TRUE(waitFor([&] { return r.scanner.heldLines() == size_t(scene.linesSent()); }));
    for (int i = 0; i < scene.linesSent(); ++i)
        r.scanner.releaseLines(1);
    ASSERT_TRUE(waitFor([&] { return texts(r.scanner, "ScanAccepted").size() == 1; }, 60000));
    EXPECT_EQ(linesIn(r.file(0)), size_t(scene.linesSent()));
    EXPECT_TRUE(r.reported().empty());
}

// A "ScanDataStream" whose count is negative or beyond its frame is refused
// with error 17 and reads nothing; the connection stays.
TEST(ScanRecording, AStreamReplyWithABadCountIsRefused)
{
    Registration registration;
    fake_scanner::ScanScene scene;
    scene.streamed = true;
    Recording r(scene);
    ASSERT_TRUE(r.waitUntilIdle());
    for (const char *text : {"ScanDataStream (-5;)", "ScanDataStream (9;)", "ScanDataStream (x;)"}) {
        SCOPED_TRACE(text);
        const size_t before = r.reported().size();
        ASSERT_TRUE(r.scanner.sendCommand(text, std::string_view("MIF1")));
        ASSERT_TRUE(waitFor([&] { return r.reported().size() == before + 1; }));
        EXPECT_EQ(r.reported().back(), 17);
    }
    EXPECT_EQ(r.app.getOperationState(), ScanAppInterf::StateIdle);
}

TEST(ScanRecording, ACameraPictureDuringTheScanLandsInItsFile)
{
    Registration registration;
    fake_scanner::ScanScene scene;
    scene.columns = 20;
    scene.rows = 10;
    scene.end = fake_scanner::ScanScene::End::Completed;
    Recording r(scene, std::chrono::milliseconds(-1)); // lines go out when released
    ASSERT_TRUE(r.waitUntilIdle());
    ASSERT_TRUE(run(u"Scan:Start#Grey"));
    ASSERT_TRUE(r.scanner.waitForCommand("ScanStart2"));
    ASSERT_TRUE(waitFor([&] { return r.scanner.heldLines() == size_t(scene.columns); }));
    r.scanner.releaseLines(5);
    ASSERT_TRUE(waitFor([&] { return linesIn(r.file(0)) == 5; }));
    const std::string jpeg = fake_scanner::sampleJpeg(48, 32);
    ASSERT_TRUE(r.scanner.sendCameraPicture("Colour 1", jpeg));
    r.scanner.releaseLines();
    ASSERT_TRUE(r.scanner.waitForCommand("ScanAccepted"));

    Zy::KvsReader reader;
    reader.open(r.file(0).string());
    EXPECT_EQ(reader.lineCount(), size_t(scene.columns));
    const auto pictures = reader.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].description, "Colour 1");
    EXPECT_EQ(pictures[0].bytes, jpeg);
    const QImage image = QImage::fromData(reinterpret_cast<const uchar *>(pictures[0].bytes.data()),
                                          int(pictures[0].bytes.size()));
    EXPECT_EQ(image.size(), QSize(48, 32));
    // not in the workspace as well
    {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        EXPECT_FALSE(r.app.getModelRoot()->findChild(Zy::String(u"Pictures")));
    }
    const QJsonObject file = readWithPython(r.file(0));
    ASSERT_FALSE(file.isEmpty()) << "the independent reader refused the file";
    EXPECT_EQ(file["pictures"].toArray().size(), 1);
    EXPECT_EQ(file["lines"].toArray().size(), scene.columns);
    EXPECT_TRUE(r.reported().empty());
}

// Where a scan goes when the parameters' scan folder is missing, with the
// user-interface layer: a saved workspace's scans go to its own scan folder
// and nothing is asked; an unsaved one asks (in the user's home, not the
// process's working directory), and the folder chosen is where the scan
// goes, what the scanner is told and the folder kept as the last one; a
// cancelled prompt stops the scan and writes nothing.
TEST(ScanFolder, ASavedWorkspaceAsksNothingAnUnsavedOneUsesTheFolderChosen)
{
    Registration registration;
    const struct Case {
        const char *what;
        bool saved;
        bool answered;
    } cases[] = {{"saved", true, false}, {"unsaved, answered", false, true}, {"unsaved, cancelled", false, false}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        QTemporaryDir work;
        const fs::path here = work.path().toStdString();
        const fs::path chosen = here / "chosen";
        fs::create_directories(chosen);
        struct Asked {
            Asked(std::string answer)
                : previous(Zy::PromptFilename::setPromptResponder([this, answer](Zy::PromptFilename &p) {
                      std::lock_guard lock(mutex);
                      prompts.push_back({p.getTitle().toUtf8(), p.getPresetPath().toUtf8(), p.getMode()});
                      if (answer.empty())
                          return int(Zy::IDCANCEL);
                      p.setAnswer({Zy::String::fromUtf8(answer)});
                      return int(Zy::IDOK);
                  }))
            {
            }
            ~Asked() { Zy::PromptFilename::setPromptResponder(previous); }
            struct Prompt {
                std::string title, preset;
                int mode;
            };
            std::mutex mutex;
            std::vector<Prompt> prompts;
            Zy::PromptFilename::Responder previous;
        } asked(t.answered ? chosen.string() : std::string());

        fake_scanner::FakeScanner scanner;
        ASSERT_TRUE(scanner.listen(0));
        fake_scanner::ScanScene scene;
        scene.columns = 12;
        scene.rows = 8;
        scene.end = fake_scanner::ScanScene::End::Completed;
        auto parameters = fake_scanner::defaultParameters();
        parameters.set(0, 22, (here / "missing").string());
        scanner.setParameters(parameters);
        scanner.setScanScene(scene, {});
        ConnectedInterfaceT<Zy::PlugAppInterf> c(scanner, true);
        ASSERT_TRUE(c.waitUntilIdle(scanner));
        if (t.saved)
            Zy::Models::instance()->context(-1)->setFilePath(Zy::String::fromUtf8((here / "site.kvw").string()));

        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        if (t.saved || t.answered) {
            ASSERT_TRUE(scanner.waitForCommand("ScanAccepted", std::chrono::seconds(30)));
            const fs::path file = (t.saved ? here / "Scans" : chosen) / "Scan000.kvs";
            EXPECT_EQ(linesIn(file), size_t(scene.columns)) << file;
        } else {
            ASSERT_TRUE(scanner.waitForCommand("ScanStop", std::chrono::seconds(30)));
            for (const std::string &stop : texts(scanner, "ScanStop"))
                EXPECT_EQ(stop, "ScanStop (0)");
            EXPECT_TRUE(texts(scanner, "ScanStart2").empty());
        }
        ASSERT_TRUE(waitFor([&] { return c.app.getOperationState() == ScanAppInterf::StateIdle; }));
        if (!t.saved && !t.answered) {
            // Told once: whatever was sent for the scan is in before a later command.
            ASSERT_TRUE(run(u"Scan:LogMessages#Clear"));
            ASSERT_TRUE(scanner.waitForCommand("ClearLogFile", std::chrono::seconds(30)));
            EXPECT_EQ(texts(scanner, "ScanStop"), std::vector<std::string> {"ScanStop (0)"});
        }
        std::vector<std::string> written;
        for (const auto &e : fs::recursive_directory_iterator(here))
            if (e.path().extension() == ".kvs")
                written.push_back(e.path().string());
        EXPECT_EQ(written.size(), t.saved || t.answered ? 1u : 0u);

        std::lock_guard lock(asked.mutex);
        if (t.saved) {
            EXPECT_TRUE(asked.prompts.empty());
            continue;
        }
        ASSERT_EQ(asked.prompts.size(), 1u) << "asked once";
        EXPECT_EQ(asked.prompts[0].title, "Scan Directory");
        EXPECT_EQ(asked.prompts[0].mode, Zy::PromptFilename::Folder);
        EXPECT_EQ(asked.prompts[0].preset, QDir::homePath().toStdString()) << "no folder chosen before";
        if (!t.answered)
            continue;
        // the scanner holds the folder chosen, and it is the last scan folder now
        const auto held = Zy::ScannerParamText::parse(scanner.parameters());
        ASSERT_TRUE(held);
        const Zy::RecordValue *folder = held->get(0, 22);
        EXPECT_TRUE(folder && folder->toText() == chosen.string());
        EXPECT_EQ(c.app.getSettings()->textValue(Zy::AppSettings::TokRemotePath).toUtf8(), chosen.string());
    }
}

// Stop while the scan is still being set up (the channel's thread waits for
// the user to choose the scan folder): the set-up ends there. No file is made
// after the stop, nothing is acknowledged and no error is reported.
TEST(ScanFolder, AStopWhileTheScanIsSetUpMakesNoFileAndReportsNothing)
{
    Registration registration;
    QTemporaryDir work;
    const fs::path here = work.path().toStdString();
    const fs::path chosen = here / "chosen";
    fs::create_directories(chosen);
    // The prompt (on the channel's thread) holds the set-up until the stop has run.
    struct Held {
        std::mutex mutex;
        std::condition_variable cv;
        int prompts = 0;
        bool stopped = false;
    } held;
    const auto previousPrompt = Zy::PromptFilename::setPromptResponder([&](Zy::PromptFilename &p) {
        std::unique_lock lock(held.mutex);
        ++held.prompts;
        held.cv.notify_all();
        held.cv.wait_for(lock, std::chrono::seconds(60), [&] { return held.stopped; });
        p.setAnswer({Zy::String::fromUtf8(chosen.string())});
        return int(Zy::IDOK);
    });
    std::atomic<int> questions {0};
    const auto previousBox = Zy::setMessageBoxResponder([&](const Zy::String &, const Zy::String &, unsigned) {
        ++questions;
        return Zy::IDYES; // keep the scan
    });
    struct Restore {
        Zy::PromptFilename::Responder prompt;
        Zy::MessageBoxResponder box;
        ~Restore()
        {
            Zy::setMessageBoxResponder(box);
            Zy::PromptFilename::setPromptResponder(prompt);
        }
    } restore {previousPrompt, previousBox};

    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    fake_scanner::ScanScene scene;
    scene.columns = 12;
    scene.rows = 8;
    scene.end = fake_scanner::ScanScene::End::Completed;
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 22, (here / "missing").string());
    scanner.setParameters(parameters);
    scanner.setScanScene(scene, {});
    {
        ConnectedInterfaceT<Zy::PlugAppInterf> c(scanner, true);
        // a failed check below must not leave the prompt waiting as the channel ends
        struct Release {
            Held &held;
            ~Release()
            {
                {
                    std::lock_guard lock(held.mutex);
                    held.stopped = true;
                }
                held.cv.notify_all();
            }
        } release {held};
        ASSERT_TRUE(c.waitUntilIdle(scanner));
        const int endedBefore = c.app.getScansEnded();
        ASSERT_TRUE(run(u"Scan:Start#Grey"));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(held.mutex);
            return held.prompts > 0;
        }));
        ASSERT_TRUE(waitFor([&] { return c.app.getOperationState() == ScanAppInterf::StateScanning; }));
        const bool stopped = run(u"Scan:Stop");
        {
            std::lock_guard lock(held.mutex);
            held.stopped = true;
        }
        held.cv.notify_all();
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(scanner.waitForCommand("ScanStop", std::chrono::seconds(30)));
        // the scanner's "ScanStopped", handled after the set-up has ended
        ASSERT_TRUE(waitFor([&] { return c.app.getScansEnded() > endedBefore; }));
        EXPECT_TRUE(waitFor([&] { return c.app.getOperationState() == ScanAppInterf::StateIdle; }));
        EXPECT_FALSE(c.app.getCurrentScan());
        EXPECT_TRUE(texts(scanner, "ScanStart2").empty());
        EXPECT_TRUE(texts(scanner, "ScanAccepted").empty()) << "no file, nothing to acknowledge";
        EXPECT_TRUE(c.reportedCodes().empty()) << c.reportedCodes().front();
    }
    std::vector<std::string> written;
    for (const auto &e : fs::recursive_directory_iterator(here))
        if (e.path().extension() == ".kvs")
            written.push_back(e.path().string());
    EXPECT_TRUE(written.empty()) << written.front();
    EXPECT_LE(questions.load(), 1);
    std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.prompts, 1);
}

// The folder prompt opens in the last scan folder while it exists, else in
// the user's home; never in the folder the program was started from.
TEST(ScanFolder, ThePromptOpensInTheLastScanFolderOrTheHomeFolder)
{
    PrivateSettings dir;
    QTemporaryDir work;
    const std::string last = work.path().toStdString();
    ScanAppInterf app {std::make_unique<RecordingChannels>(std::make_shared<RecordingChannels::Shared>())};
    app.init(false);
    Zy::ScanAppChannelHost host;
    std::string preset;
    const auto previous = Zy::PromptFilename::setPromptResponder([&](Zy::PromptFilename &p) {
        preset = p.getPresetPath().toUtf8();
        return int(Zy::IDCANCEL);
    });
    const std::string home = QDir::homePath().toStdString();
    const struct {
        std::string remotePath, preset;
    } rows[] = {{last, last}, {last + "/gone", home}, {"", home}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.remotePath);
        app.getSettings()->setText(Zy::AppSettings::TokRemotePath, Zy::String::fromUtf8(r.remotePath));
        preset.clear();
        EXPECT_FALSE(host.promptScanDirectory()) << "cancelled";
        EXPECT_EQ(preset, r.preset);
    }
    Zy::PromptFilename::setPromptResponder(previous);
    app.exit();
}
