// The raw-data viewer's logs and the scanner transfers, each through its
// dialog opened by the real opener against the scanner peer over loopback:
// the files are read back by an independent reader (tools/log-readers, in
// Python) and compared with the lines the peer sent. The sample log's file
// rules (header only into an empty file, a run left open is reused and ends
// as aborted, the view's end closes the file), the measurement cycle with
// its miss column, the scan-line block, the read-data request and its
// refusals with the dump compared to a golden file, and the scanner's log
// file saved, kept or not requested.
#include "ConnectedInterface.h"
#include "DialogTestSupport.h"
#include "LogReader.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <dialogs/DlgDataViewerLogs.h>
#include <dialogs/DlgTransfers.h>
#include <dialogs/ScannerDialogs.h>
#include <plugin/PlugAppInterf.h>
#include <viewer/PlugFrame.h>
#include <viewer/PlugView.h>
#include <viewer/SampleLogFile.h>

#include <zylib/model/Exception.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

using namespace scantest;
using Zy::CPlugView;

namespace {

using Five = CPlugView::Five;

Five table(const double (&values)[5])
{
    Five f;
    std::copy(std::begin(values), std::end(values), f.begin());
    return f;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// True when nobody holds the file's lock.
bool unlocked(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

template <class Dlg>
Dlg *openDialog()
{
    const std::vector<Dlg *> open = openDialogs<Dlg>();
    return open.empty() ? nullptr : open.back();
}

void setText(Zy::DlgBase *dlg, int id, const QString &text)
{
    auto *edit = dlg->item<QLineEdit>(id);
    ASSERT_TRUE(edit) << id;
    edit->setText(text);
}

void click(Zy::DlgBase *dlg, int id)
{
    auto *button = dlg->item<QAbstractButton>(id);
    ASSERT_TRUE(button) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
}

bool enabled(Zy::DlgBase *dlg, int id)
{
    auto *button = dlg->item<QAbstractButton>(id);
    return button && button->isEnabled();
}

// Answers file prompts with `path` (empty: cancels) and keeps the prompts' titles.
struct Prompts {
    explicit Prompts(std::string path = {})
        : path(std::move(path)), previous(Zy::PromptFilename::setPromptResponder([this](Zy::PromptFilename &p) {
              titles.push_back(p.getTitle().toQString());
              modes.push_back(p.getMode());
              if (this->path.empty())
                  return 2;
              p.setAnswer({Zy::String::fromUtf8(this->path)});
              return 1;
          }))
    {
    }
    ~Prompts() { Zy::PromptFilename::setPromptResponder(previous); }
    std::string path;
    Zy::PromptFilename::Responder previous;
    QStringList titles;
    std::vector<int> modes;
};

class DataViewerLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(scanner.listen(0));
        connected = std::make_unique<ConnectedInterfaceT<Zy::PlugAppInterf>>(scanner);
        ASSERT_TRUE(connected->waitUntilIdle(scanner));
        app().setOperatorMode(true);
        Zy::DistoCalibrationProcess::setStepLength(std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        for (Zy::DlgBase *d : Zy::DlgBase::instances())
            d->closeDialog();
        closeViewer();
        connected.reset();
        Zy::DistoCalibrationProcess::setStepLength(std::chrono::milliseconds(1000));
    }
    Zy::PlugAppInterf &app() { return connected->app; }
    std::string path(const char *name) const { return (std::filesystem::path(dir.path().toStdString()) / name).string(); }

    // Opens the viewer on the stream; its first line arrives over the socket.
    CPlugView *openViewer()
    {
        scanner.setRawStream(Points, std::chrono::milliseconds(-1));
        if (app().doDataView(-1))
            return nullptr;
        CPlugView *view = app().getActiveDataView();
        if (!view || !scanner.waitForCommand("DataOn"))
            return nullptr;
        released = scanner.rawLinesSent();
        releaseWhenSent();
        if (!waitFor([&] { return view->scanObject() && view->getDocument()->getLine().pointCount() == Points; }))
            return nullptr;
        return view;
    }
    void closeViewer()
    {
        for (Zy::PluginFrame *f : app().frames())
            if (auto *frame = dynamic_cast<Zy::CPlugFrame *>(f)) {
                QPointer<Zy::CPlugFrame> gone(frame);
                frame->close();
                waitFor([&] { return gone.isNull(); });
            }
    }
    // Releases the next stream line once the last one has gone out.
    void releaseWhenSent()
    {
        if (scanner.rawLinesSent() >= released) {
            scanner.releaseRawLines(1);
            ++released;
        }
    }
    // The stream line whose point `i` has reflectance `reflectance` (the
    // reflectance carries the line number).
    Zy::RawScanLine streamLineWith(int i, int reflectance)
    {
        for (int n = 0; n <= scanner.rawLinesSent(); ++n) {
            Zy::RawScanLine l = fake_scanner::FakeScanner::mirrorTurnLine(n, Points);
            if (l.point(uint32_t(i)).reflectance() == reflectance)
                return l;
        }
        ADD_FAILURE() << "no line sent has reflectance " << reflectance << " at " << i;
        return {};
    }
    // Line `number` of the stream given to the view as if it had come.
    void feed(CPlugView *view, int number)
    {
        view->getDocument()->storeLine(fake_scanner::FakeScanner::mirrorTurnLine(number, Points), nullptr);
        view->applyScanLine();
    }

    static constexpr uint32_t Points = 2000;
    int released = 0;
    QTemporaryDir dir;
    fake_scanner::FakeScanner scanner;
    std::unique_ptr<ConnectedInterfaceT<Zy::PlugAppInterf>> connected;
};

} // namespace

TEST(SampleLogFile, HeaderOnlyIntoAnEmptyFileAndRunsAppendedAsTheReaderSeesThem)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return (std::filesystem::path(dir.path().toStdString()) / name).string(); };
    Zy::RawScanLinePt p;
    p.setDistance(12345678);
    p.setReflectance(2000);
    p.setPhase(1, 1000);
    const Five b {1, 10, 100, 1000, 10000};
    EXPECT_EQ(Zy::SampleLogFile::rowText(p, b), "1234.56780 2000 0.00000 1.00000 0.00000 0.00000 0.00000\r\n");

    Zy::SampleLogFile::Header withHardware;
    withHardware.distance = std::make_pair(1.00012345, -0.0025);
    withHardware.phases = 5;
    withHardware.frequencies = {125e6, 15625000, 1953125, 244140.625, 30517.578125};
    withHardware.time = 1700000000; // 14 November 2023
    Zy::SampleLogFile::Header without = withHardware;
    without.distance.reset();
    const struct Case {
        const char *name;
        std::string before; // file content before the run
        const Zy::SampleLogFile::Header *header;
        int headerLines;    // comment lines before "# start" as the reader counts them
        bool keepsBefore;
    } cases[] = {
        {"new file with hardware", "", &withHardware, 6, false},
        {"new file without", "", &without, 4, false},
        {"a log already", "# dScanner refl phase1 phase2 phase3 phase4 phase5\r\n", &withHardware, 1, true},
        {"another file", "measurements 2023\r\n1 2 3\r\n", &withHardware, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = at(c.name);
        if (!c.before.empty())
            writeFile(file, c.before);
        Zy::SampleLogFile log;
        ASSERT_TRUE(log.start(file, *c.header));
        log.writeRow(p, b);
        log.abort();
        EXPECT_TRUE(unlocked(file));
        ASSERT_TRUE(log.start(file, *c.header));
        log.writeRow(p, b);
        log.writeRow(p, b);
        log.end();
        const std::string text = readFile(file);
        if (c.keepsBefore) {
            EXPECT_EQ(text.substr(0, c.before.size()), c.before) << "nothing overwritten";
        }
        if (c.name == std::string("another file")) {
            EXPECT_EQ(text.find("#distFactor"), std::string::npos) << "no header behind other content";
            continue; // not a log the reader can read
        }
        const QJsonObject read = readLog("kvd", file);
        EXPECT_TRUE(read["crlf"].toBool());
        const QJsonArray runs = read["runs"].toArray();
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[0].toObject()["end"].toString(), "abort");
        EXPECT_EQ(runs[0].toObject()["rows"].toArray().size(), 1);
        EXPECT_EQ(runs[1].toObject()["end"].toString(), "end");
        const QJsonArray row = runs[1].toObject()["rows"].toArray()[1].toArray();
        EXPECT_DOUBLE_EQ(row[0].toDouble(), 1234.5678);
        EXPECT_EQ(row[1].toInt(), 2000);
        EXPECT_DOUBLE_EQ(row[3].toDouble(), 1.0);
        const QJsonObject header = read["header"].toObject();
        EXPECT_EQ(int(std::count(text.begin(), text.begin() + text.find("# start"), '\n')), c.headerLines);
        if (c.headerLines >= 4) {
            EXPECT_EQ(header["No. of phases"].toString(), "5");
            EXPECT_EQ(header["frequencies"].toString(),
                      "125000000.00000000 15625000.00000000 1953125.00000000 244140.62500000 30517.57812500");
            EXPECT_NE(header["time"].toString().indexOf(QRegularExpression("^1[34] November 2023, \\d\\d:\\d\\d:\\d\\d$")),
                      -1) << header["time"].toString().toStdString();
        }
        if (c.headerLines == 6) {
            EXPECT_EQ(header["distFactor"].toString(), "1.00012345");
            EXPECT_EQ(header["distOffset"].toString(), "-0.00250000");
        } else {
            EXPECT_FALSE(header.contains("distFactor"));
        }
    }

    // A run that is still open when the next starts (a reset in its middle)
    // keeps the file: one open, "# abort" and a new "# start".
    const std::string file = at("reused");
    Zy::SampleLogFile log;
    ASSERT_TRUE(log.start(file, without));
    Zy::SampleLogFile other;
    EXPECT_FALSE(other.start(file, without)) << "the open run holds the file";
    ASSERT_TRUE(log.start(file, without));
    log.writeRow(p, b);
    log.end();
    const QJsonArray runs = readLog("kvd", file)["runs"].toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toObject()["end"].toString(), "abort");
    EXPECT_EQ(runs[1].toObject()["rows"].toArray().size(), 1);
    EXPECT_FALSE(log.start(at("no-such-folder/x.kvd"), without)) << "a file that cannot be made";
    EXPECT_FALSE(log.isOpen());
}

TEST(ScanLineBlock, TheKeysAndRowsUseTheDocumentedNumberForms)
{
    Zy::ScanLineBlock block;
    block.line.resize(2);
    for (int j = 0; j < 5; ++j)
        block.line.setReferencePhase(j, -j);
    Zy::RawScanLinePt p;
    p.setDistance(123456789);
    p.setReflectance(65535);
    for (int j = 0; j < 5; ++j)
        p.setPhase(j, 1);
    block.line.setPoint(0, p);
    p.setDistance(-20);
    block.line.setPoint(1, p);
    block.time = Zy::String(u"2026-12-15 04:01:02");
    block.rawFormat = true;
    // Code information entries named like keys override them (any case).
    Zy::ScanPtCodeInfoText info;
    info.entries = {{"DISTFACTOR", 0, 0, 1.0}, {"distOffset", 0, 0, -2.5}, {"rawDistFact3", 0, 0, 1.5e20},
                    {"rawDistFact4", 0, 0, 0.6017}, {"sensorMode", 0, 0, 4}, {"dist", 0, 20, 0.001}};
    block.coding = Zy::ScanLineBlock::makeCoding({125e6, 15625000, 1953125, 244140.625, 30517.578125},
                                                 {1, 10, 100, 1000, 10000}, 3, &info);
    const std::string dashes = "# " + std::string(60, '-') + "\n";
    EXPECT_EQ(block.text(), dashes +
                                "# -- ScanLine Log 2026-12-15 04:01:02, Number of phases 3\n"
                                "# -- Number of points: 2\n"
                                "# -- Entries: i) Grey Distance dist1 dist2 dist3 dist4 dist5\n"
                                "# -- RawFormat = true\n" +
                                dashes + "# -- Reference phases: 0 -1 -2 -3 -4\n" + dashes +
                                "RawFormat=0\n"
                                "NumPoints=2\n"
                                "ReferencePhases=0 -1 -2 -3 -4\n"
                                "DistOffset=-2.5\n"
                                "DistFactor=1\n"
                                "SensorMode=4\n"
                                "RawDistRange=1199 9593 76747 613975 4911800\n"
                                "RawDistFact=1e-04 0.001 1.5e+20 0.6017 1\n"
                                "DataMode=3\n"
                                "DataModeEx=1\n"
                                "Data=\n"
                                "0) 65535 123456786.5 1e-04 0.001 1.5e+20 0.6017 1\n"
                                "1) 65535 -22.5 1e-04 0.001 1.5e+20 0.6017 1\n");
}

TEST_F(DataViewerLogs, SampleLogWrittenThroughItsDialogHoldsThePointsOfTheLinesSent)
{
    CPlugView *view = openViewer();
    ASSERT_TRUE(view);
    view->setSampleWidth(40); // 41 points a line around the middle
    const int index = view->getSampleIndex();
    ASSERT_EQ(index, int(Points / 2));

    // "..." takes the prompt's path; Apply switches logging on.
    const std::string file = path("calibration.kvd");
    ASSERT_TRUE(app().dialogs().openDataViewerLog(2, view->getWindow()));
    auto *dlg = openDialog<Zy::DlgLogSample>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Log Sample"));
    EXPECT_EQ(dlg->item<QLineEdit>(Zy::DlgLogSample::IdCount)->text(), QStringLiteral("6000"));
    {
        Prompts prompts(file);
        click(dlg, Zy::DlgLogSample::IdBrowse);
        EXPECT_EQ(prompts.titles, QStringList {QStringLiteral("Distance Calibration File")});
    }
    EXPECT_EQ(dlg->item<QLineEdit>(Zy::DlgLogSample::IdFile)->text().toStdString(), file);
    setText(dlg, Zy::DlgLogSample::IdCount, QStringLiteral("50"));
    screenshot(dlg, "scanplugin-log-sample.png");
    click(dlg, Zy::DlgLogSample::IdApply);
    EXPECT_TRUE(view->isLogging());
    EXPECT_EQ(view->getLogFileName().toUtf8(), file);
    EXPECT_FALSE(view->isSampleLogOpen()) << "the file opens with the run";

    // Line 1 over the socket starts the run; line 2 fed to the view ends it
    // after 50 points.
    // (The view takes a line a second: lines follow each other until one is taken.)
    ASSERT_TRUE(waitFor([&] { return view->getSampleCnt() > 0; }, 30000, [&] { releaseWhenSent(); }));
    EXPECT_TRUE(view->isSampleLogOpen());
    feed(view, 7);
    EXPECT_FALSE(view->isSampleLogOpen());
    EXPECT_FALSE(view->isLogging()) << "the end of the run switches logging off";

    const QJsonObject read = readLog("kvd", file);
    const QJsonArray runs = read["runs"].toArray();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["end"].toString(), "end");
    const QJsonArray rows = runs[0].toObject()["rows"].toArray();
    ASSERT_EQ(rows.size(), 50);
    const Zy::RawScanLine first = streamLineWith(index - 20, rows[0].toArray()[1].toInt());
    const Zy::RawScanLine second = fake_scanner::FakeScanner::mirrorTurnLine(7, Points);
    const Five b = table(fake_scanner::FakeScanner::RawFactors);
    for (int k = 0; k < 50; ++k) {
        const Zy::RawScanLinePt p = (k < 41 ? first : second).point(uint32_t(index - 20 + k % 41));
        const QJsonArray row = rows[k].toArray();
        SCOPED_TRACE(k);
        EXPECT_NEAR(row[0].toDouble(), p.distance() * 1e-4, 0.6e-5);
        EXPECT_EQ(row[1].toInt(), p.reflectance());
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(row[2 + j].toDouble(), p.phase(j) * b[size_t(j)] * 1e-4, 0.6e-5) << j;
    }
    const QJsonObject header = read["header"].toObject();
    EXPECT_EQ(header["No. of phases"].toString(), "3");
    EXPECT_TRUE(header.contains("distFactor")) << "the scanner's parameter set is there";

    // Apply, a line (the run opens), then OK (a reset): the open file is
    // reused, the interrupted run ends as aborted; the viewer's end closes
    // the file without an end marker.
    setText(dlg, Zy::DlgLogSample::IdCount, QStringLiteral("6000"));
    click(dlg, Zy::DlgLogSample::IdApply);
    feed(view, 8);
    ASSERT_TRUE(view->isSampleLogOpen());
    click(dlg, 1);
    feed(view, 9);
    EXPECT_TRUE(view->isSampleLogOpen());
    EXPECT_FALSE(unlocked(file));
    closeViewer();
    ASSERT_TRUE(waitFor([&] { return unlocked(file); }, 30000)) << "the view's end closes the file";
    const QJsonArray after = readLog("kvd", file)["runs"].toArray();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[1].toObject()["end"].toString(), "abort");
    EXPECT_EQ(after[1].toObject()["rows"].toArray().size(), 41);
    EXPECT_TRUE(after[2].toObject()["end"].isNull());
    EXPECT_EQ(after[2].toObject()["rows"].toArray().size(), 41);
}

TEST_F(DataViewerLogs, MeasurementCyclesWriteRowsWithTheMissColumnAndStopCooperatively)
{
    CPlugView *view = openViewer();
    ASSERT_TRUE(view);
    view->setSampleWidth(40);
    ASSERT_TRUE(app().dialogs().openDataViewerLog(0, view->getWindow()));
    auto *dlg = openDialog<Zy::DlgMeasurementLog>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Measurement Log"));
    EXPECT_TRUE(enabled(dlg, Zy::DlgMeasurementLog::IdStart));
    EXPECT_FALSE(enabled(dlg, Zy::DlgMeasurementLog::IdStop));

    // Refusals: -1 and no file.
    {
        Boxes boxes;
        setText(dlg, Zy::DlgMeasurementLog::IdRequested, QStringLiteral("-1"));
        click(dlg, Zy::DlgMeasurementLog::IdStart);
        setText(dlg, Zy::DlgMeasurementLog::IdRequested, QStringLiteral("40"));
        click(dlg, Zy::DlgMeasurementLog::IdStart);
        EXPECT_EQ(boxes.texts, (QStringList {QStringLiteral("Error: Requested samples size has to be different from -1"),
                                             QStringLiteral("Error: Please fill the file path.")}));
        EXPECT_FALSE(dlg->process());
    }

    // A file with other content keeps it; rows are appended without a header.
    const std::string file = path("measurement.txt");
    const std::string before = "notes of the day\r\n";
    writeFile(file, before);
    {
        Prompts prompts(file);
        click(dlg, Zy::DlgMeasurementLog::IdBrowse);
    }
    EXPECT_EQ(dlg->item<QLineEdit>(Zy::DlgMeasurementLog::IdFile)->text(), QStringLiteral("measurement.txt"));
    // The first rows cannot be written: the path is a folder for now.
    dlg->setPath(Zy::String::fromUtf8(dir.path().toStdString()));
    const int missedBefore = Zy::DlgMeasurementLog::missedRows();
    click(dlg, Zy::DlgMeasurementLog::IdStart);
    screenshot(dlg, "scanplugin-measurement-log.png");
    ASSERT_TRUE(dlg->process());
    EXPECT_FALSE(enabled(dlg, Zy::DlgMeasurementLog::IdStart));
    EXPECT_TRUE(enabled(dlg, Zy::DlgMeasurementLog::IdStop));
    EXPECT_EQ(view->getRequestedSampleCnt(), 40);

    // Lines keep coming (one each turn of the loop) while the cycles run.
    int number = 10;
    auto feedLines = [&] { feed(view, number++); };
    ASSERT_TRUE(waitFor([&] { return Zy::DlgMeasurementLog::missedRows() == missedBefore + 2; }, 30000, feedLines));
    dlg->setPath(Zy::String::fromUtf8(file));
    const auto rowsIn = [&] { return std::count(readFile(file).begin(), readFile(file).end(), '\n'); };
    std::string text;
    ASSERT_TRUE(waitFor([&] { text = readFile(file); return std::count(text.begin(), text.end(), '\n') >= 3; }, 30000,
                        feedLines));
    (void)rowsIn;
    click(dlg, Zy::DlgMeasurementLog::IdStop);
    EXPECT_FALSE(dlg->process()) << "stopped and joined";
    EXPECT_TRUE(enabled(dlg, Zy::DlgMeasurementLog::IdStart));
    text = readFile(file);
    ASSERT_EQ(text.substr(0, before.size()), before);

    // The reader sees tab-separated rows after the old line (given the
    // header as its first row).
    writeFile(file + ".csv", Zy::DlgMeasurementLog::Header + text.substr(before.size()));
    const QJsonObject read = readLog("measurement", file + ".csv");
    const QJsonArray rows = read["rows"].toArray();
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["miss"].toString().toInt(), missedBefore + 2);
    EXPECT_EQ(rows[1].toObject()["miss"].toString(), "0");
    for (const auto &r : rows) {
        const QJsonObject row = r.toObject();
        EXPECT_EQ(row["cnt"].toString(), "40") << "the accumulation stops at the requested count";
        EXPECT_NE(row["DateTime"].toString().indexOf(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")), -1);
        EXPECT_EQ(row.size(), 16);
        // phase 1 of the points around the middle (5 m away, 1.2 m ambiguity)
        EXPECT_NEAR(row["phase1"].toString().toDouble(), std::fmod(5.0, 299792458.0 / 125e6 * 0.5), 0.02);
    }

    // A new file starts with the header; the dialog's end stops a running
    // worker before it goes.
    const std::string fresh = path("fresh.txt");
    dlg->setPath(Zy::String::fromUtf8(fresh));
    click(dlg, Zy::DlgMeasurementLog::IdStart);
    ASSERT_TRUE(waitFor([&] { return !readFile(fresh).empty(); }, 30000, feedLines));
    QPointer<QObject> gone(dlg);
    dlg->closeDialog();
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    const QJsonObject freshRead = readLog("measurement", fresh);
    EXPECT_EQ(freshRead["header"].toArray().size(), 16);
    EXPECT_EQ(freshRead["header"].toArray()[15].toString(), "jmp9.6");
}

TEST_F(DataViewerLogs, ScanLineLogWritesOneBlockPerStartDecodedAsTheReaderSeesIt)
{
    CPlugView *view = openViewer();
    ASSERT_TRUE(view);
    Zy::Observer *notice = ::firstOpChannel()->getNotices()->noticeAttr();
    const int observers = notice->numObservers();
    ASSERT_TRUE(app().dialogs().openDataViewerLog(1, view->getWindow()));
    auto *dlg = openDialog<Zy::DlgScanLineLog>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Log ScanLine"));
    EXPECT_EQ(notice->numObservers(), observers + 1);
    EXPECT_FALSE(dlg->item<QCheckBox>(Zy::DlgScanLineLog::IdRawFormat)->isVisible());

    // An empty text arms nothing.
    {
        Boxes boxes;
        click(dlg, Zy::DlgScanLineLog::IdStart);
        EXPECT_EQ(boxes.texts, QStringList {QStringLiteral("Error: Please fill the file path.")});
        EXPECT_FALSE(dlg->isArmed());
    }
    // A name without folder goes beside the path chosen before.
    {
        Prompts prompts(path("first.txt"));
        click(dlg, Zy::DlgScanLineLog::IdBrowse);
        EXPECT_EQ(prompts.titles, QStringList {QStringLiteral("ScanLine log File")});
    }
    setText(dlg, Zy::DlgScanLineLog::IdFile, QStringLiteral("lines.txt"));
    click(dlg, Zy::DlgScanLineLog::IdStart);
    screenshot(dlg, "scanplugin-scanline-log.png");
    EXPECT_EQ(dlg->getPath().toUtf8(), path("lines.txt"));
    EXPECT_TRUE(dlg->isArmed());
    EXPECT_FALSE(enabled(dlg, Zy::DlgScanLineLog::IdStart));

    // Two lines after one Start: one block.
    const int sentBefore = scanner.rawLinesSent();
    scanner.releaseRawLines(2);
    ASSERT_TRUE(waitFor([&] { return dlg->blocksWritten() == 1 && enabled(dlg, Zy::DlgScanLineLog::IdStart); }, 30000));
    ASSERT_TRUE(waitFor([&] { return scanner.rawLinesSent() == sentBefore + 2; }, 30000));
    sentUpToProbe(scanner);
    QApplication::processEvents();
    EXPECT_FALSE(dlg->isArmed());
    EXPECT_EQ(dlg->blocksWritten(), 1);

    const QJsonArray blocks = readLog("scanline", path("lines.txt"))["blocks"].toArray();
    ASSERT_EQ(blocks.size(), 1);
    const QJsonObject block = blocks[0].toObject();
    const QJsonArray comments = block["comments"].toArray();
    ASSERT_EQ(comments.size(), 8);
    EXPECT_EQ(comments[0].toString(), "# " + QString(60, QLatin1Char('-')));
    EXPECT_TRUE(comments[1].toString().startsWith("# -- ScanLine Log "));
    EXPECT_TRUE(comments[1].toString().endsWith(", Number of phases 3"));
    EXPECT_EQ(comments[2].toString(), QStringLiteral("# -- Number of points: 2000"));
    EXPECT_EQ(comments[4].toString(), QStringLiteral("# -- RawFormat = false"));
    EXPECT_EQ(comments[6].toString(), QStringLiteral("# -- Reference phases: 1000 1001 1002 1003 1004"));
    const QJsonObject keys = block["keys"].toObject();
    EXPECT_EQ(keys.keys(), (QStringList {"DataMode", "DataModeEx", "DistFactor", "DistOffset", "NumPoints", "RawDistFact",
                                         "RawDistRange", "RawFormat", "ReferencePhases", "SensorMode"}));
    EXPECT_EQ(keys["NumPoints"].toString(), "2000");
    EXPECT_EQ(keys["RawDistFact"].toString(), "1e-04 0.001 0.01 0.1 1");
    EXPECT_EQ(keys["RawDistRange"].toString(), "1199 9593 76747 613975 4911800");
    EXPECT_EQ(keys["DataModeEx"].toString(), "1");
    const QJsonArray rows = block["rows"].toArray();
    ASSERT_EQ(rows.size(), int(Points));
    // Which line it was: the reflectance carries the number.
    const Zy::RawScanLine line = streamLineWith(0, rows[0].toArray()[1].toInt());
    ASSERT_EQ(line.pointCount(), Points);
    const Five b = table(fake_scanner::FakeScanner::RawFactors);
    for (uint32_t i : {0u, 1u, 777u, 1000u, 1999u}) {
        const QJsonArray row = rows[int(i)].toArray();
        const Zy::RawScanLinePt p = line.point(i);
        EXPECT_EQ(row[0].toInt(), int(i));
        EXPECT_EQ(row[1].toInt(), p.reflectance());
        EXPECT_DOUBLE_EQ(row[2].toDouble(), p.distance() * 1e-4);
        for (int j = 0; j < 5; ++j)
            EXPECT_DOUBLE_EQ(row[3 + j].toDouble(), p.phase(j) * (b[size_t(j)] * 1e-4)) << i << " " << j;
    }
    EXPECT_TRUE(readFile(path("lines.txt")).find("Data=\r\n0) ") != std::string::npos) << "CR LF on disk";

    // Stop disarms; the dialog's end leaves the channel.
    click(dlg, Zy::DlgScanLineLog::IdStart);
    click(dlg, Zy::DlgScanLineLog::IdStop);
    EXPECT_FALSE(dlg->isArmed());
    QPointer<QObject> gone(dlg);
    dlg->closeDialog();
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(notice->numObservers(), observers) << "the notifier left with its dialog";
    scanner.releaseRawLines(1); // reaches nobody
    sentUpToProbe(scanner);
}

TEST_F(DataViewerLogs, ReadDataStartsTheDefaultTransferAndRefusesBusyAndEmptyRequests)
{
    // The user's temporary folder is the test's while the dialog is made.
    struct TemporaryFolder {
        explicit TemporaryFolder(const QString &path) : was(qEnvironmentVariableIsSet("TMPDIR")), old(qgetenv("TMPDIR"))
        {
            qputenv("TMPDIR", path.toUtf8());
        }
        ~TemporaryFolder() { was ? void(qputenv("TMPDIR", old)) : void(qunsetenv("TMPDIR")); }
        bool was;
        QByteArray old;
    };
    auto tmp = std::make_unique<TemporaryFolder>(dir.path());
    const std::string destination = path("readData.txt");
    EXPECT_EQ(Zy::DlgReadData::defaultDestination().toUtf8(), destination);
    std::vector<uint8_t> point(18, 0);
    point[0] = 0x39, point[1] = 0x30; // distance 12345
    point[4] = 200;
    point[6] = 1, point[8] = 2, point[10] = 3;
    scanner.setRawData({0x8001, 12, 34, 0x8002, 56}, point);

    // "Scan:DataTransfer"'s operation opens it.
    ASSERT_TRUE(app().checkDataTransfer());
    EXPECT_FALSE(app().doDataTransfer());
    auto *dlg = openDialog<Zy::DlgReadData>();
    tmp.reset();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Read Scan Data"));
    EXPECT_EQ(dlg->item<QLineEdit>(Zy::DlgReadData::IdDestination)->text().toStdString(), destination);
    EXPECT_TRUE(dlg->item<QCheckBox>(Zy::DlgReadData::IdLinesOn)->isChecked());
    EXPECT_FALSE(dlg->item<QCheckBox>(Zy::DlgReadData::IdWordsOn)->isChecked());
    screenshot(dlg, "scanplugin-read-data.png");
    sentUpToProbe(scanner, true);

    // Defaults: 50 scan lines into the destination.
    click(dlg, Zy::DlgReadData::IdApply);
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"Test (8;\"0 0 50\";)"});
    ASSERT_TRUE(waitFor([] { return ::firstOpChannel() && !::firstOpChannel()->isRawDataFileOpen(); }, 30000));
    const std::string golden = readFile(std::string(ZY_SCANPLUGIN_TEST_DATA) + "/readdata-50-lines.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(destination), golden);

    // Refusals send nothing.
    const struct Row {
        const char *name;
        bool linesOn;
        const char *lines;
        bool wordsOn;
        const char *words;
        const char *expected;
    } rows[] = {
        {"nothing switched on", false, "50", false, "20000", "Didn't start a task. Please enable a non-zero task and try again."},
        {"raw words 0", false, "50", true, "0", "Didn't start a task. Please enable a non-zero task and try again."},
        {"negative lines", true, "-5", false, "20000", "Didn't start a task. Please enable a non-zero task and try again."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Reported reported;
        dlg->item<QCheckBox>(Zy::DlgReadData::IdLinesOn)->setChecked(r.linesOn);
        setText(dlg, Zy::DlgReadData::IdLines, QLatin1String(r.lines));
        dlg->item<QCheckBox>(Zy::DlgReadData::IdWordsOn)->setChecked(r.wordsOn);
        setText(dlg, Zy::DlgReadData::IdWords, QLatin1String(r.words));
        click(dlg, Zy::DlgReadData::IdApply);
        ASSERT_EQ(reported.codes.size(), 1u);
        EXPECT_EQ(reported.codes[0].first, 87);
        EXPECT_EQ(reported.codes[0].second, QLatin1String(r.expected));
        EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
    }
    // Busy: the raw-data viewer runs the scanner's test mode.
    dlg->item<QCheckBox>(Zy::DlgReadData::IdLinesOn)->setChecked(true);
    setText(dlg, Zy::DlgReadData::IdLines, QStringLiteral("50"));
    ASSERT_TRUE(openViewer());
    sentUpToProbe(scanner, true);
    Reported reported;
    click(dlg, 1);
    ASSERT_EQ(reported.codes.size(), 1u);
    EXPECT_EQ(reported.codes[0].first, 87);
    EXPECT_EQ(reported.codes[0].second,
              QStringLiteral("Scanner rejected command because previous operation\nisn't yet finished."));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
}

TEST_F(DataViewerLogs, ScannerLogFileIsSavedWholeKeptWhenUnansweredAndNotRequestedWhenCancelled)
{
    const std::string file = path("scanner-log.txt");
    std::string log;
    for (int i = 0; i < 300; ++i)
        log += "line " + std::to_string(i) + " of the scanner's log\n";
    sentUpToProbe(scanner, true);

    // Saved: the dialog closes itself once the file is written.
    scanner.setLogFile(log);
    {
        Prompts prompts(file);
        EXPECT_FALSE(app().doScanLogMessages(Zy::String())) << "\"Scan:LogMessages\"'s operation opens it";
        EXPECT_EQ(prompts.titles, QStringList {QStringLiteral("Save log file")});
        EXPECT_EQ(prompts.modes, std::vector<int> {Zy::PromptFilename::Save});
    }
    QPointer<Zy::DlgScannerLogFile> dlg(openDialog<Zy::DlgScannerLogFile>());
    ASSERT_TRUE(dlg || readFile(file) == log);
    ASSERT_TRUE(waitFor([&] { return dlg.isNull(); }, 30000));
    EXPECT_EQ(readFile(file), log);
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {"RequestLogFile ()"});

    // Unanswered: the old file stays; Cancel stops the listener.
    scanner.setLogFile("", false);
    {
        Prompts prompts(file);
        ASSERT_TRUE(app().dialogs().openScannerLogFile(nullptr));
    }
    dlg = openDialog<Zy::DlgScannerLogFile>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Scanner Log File"));
    screenshot(dlg, "scanplugin-scanner-log-file.png");
    ASSERT_TRUE(scanner.waitForCommand("RequestLogFile"));
    Zy::SmartPtr<Zy::SaveLogFileListener> listener(dlg->listener());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->isListening());
    click(dlg, 2);
    ASSERT_TRUE(waitFor([&] { return dlg.isNull(); }));
    EXPECT_FALSE(listener->isListening());
    EXPECT_EQ(readFile(file), log) << "the previous file is kept";

    // A cancelled prompt sends nothing and no dialog stays.
    sentUpToProbe(scanner, true);
    {
        Prompts prompts; // cancels
        app().dialogs().openScannerLogFile(nullptr);
    }
    ASSERT_TRUE(waitFor([&] { return !openDialog<Zy::DlgScannerLogFile>(); }));
    EXPECT_EQ(sentUpToProbe(scanner, true), std::vector<std::string> {});
}
