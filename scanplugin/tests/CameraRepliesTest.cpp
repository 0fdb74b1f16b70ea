// The camera's replies against the scanner peer over loopback: pictures go
// into the workspace's "Pictures" (made once) or, without a workspace, into
// numbered files in the temporary folder; the camera questions run the
// camera or stop the scan as the user answers; the camera status reaches its
// record and its observers, and malformed replies are refused.
#include "ConnectedInterface.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <Common/PTPDeviceStatus.h>
#include <Common/ScanAppChannelHost.h>

#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>

#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

using namespace scantest;
namespace fs = std::filesystem;

namespace {

// The plain interface with the user's answers scripted.
class AnsweringInterface : public ScanAppInterf {
public:
    using ScanAppInterf::ScanAppInterf;
    bool askCameraRetry() override { return note("retry"); }
    bool askTripodPosition(bool parking) override { return note(parking ? "parking" : "operating"); }
    std::vector<std::string> takeAsked()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_asked, {});
    }
    std::atomic<bool> answer {false};

private:
    bool note(const char *question)
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(question);
        return answer;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The objects in the workspace's "Pictures" (-1: no such object).
int picturesInWorkspace(ConnectedInterface &c, QImage *last = nullptr)
{
    return c.locked([&] {
        Zy::RootObject *root = c.app.getModelRoot();
        Zy::Object *folder = root ? root->findChild(Zy::String(u"Pictures")) : nullptr;
        if (!folder)
            return -1;
        if (last && folder->numChildren() > 0)
            if (auto *p = Zy::classCast<Zy::Picture>(folder->getChild(folder->numChildren() - 1)))
                *last = p->getImage();
        int n = 0;
        for (const auto &child : root->children())
            n += child->getName() == Zy::String(u"Pictures") ? 1 : 0;
        return n == 1 ? folder->numChildren() : -2; // never a second "Pictures"
    });
}

// Every frame the scanner sent before now has been handled: the channel
// handles frames in order, so the fill state sent last is seen last.
bool handled(fake_scanner::FakeScanner &scanner)
{
    static int mark = 0;
    const int m = ++mark % 100;
    if (!scanner.sendCommand("BufferFillState (" + std::to_string(m) + ")"))
        return false;
    return waitFor([&] {
        const auto channel = firstOpChannel();
        return channel && channel->getBufferFillState() == m;
    });
}

// Points the temporary folder at a private one for the test's lifetime.
struct PrivateTemp {
    PrivateTemp() : had(qEnvironmentVariableIsSet("TMPDIR")), old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
    }
    ~PrivateTemp()
    {
        if (had)
            qputenv("TMPDIR", old);
        else
            qunsetenv("TMPDIR");
    }
    fs::path path(const std::string &name) const { return fs::path(dir.path().toStdString()) / name; }
    QTemporaryDir dir;
    const bool had;
    const QByteArray old;
};

} // namespace

TEST(CameraReplies, PicturesOutsideAScanGoIntoTheWorkspacesPicturesObjectMadeOnce)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner, true);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    ASSERT_EQ(picturesInWorkspace(c), -1);

    // asked for by the camera dialog's "Take Picture": the peer's real JPEG
    ASSERT_TRUE(c.app.requestDigitalCameraPicture(true));
    ASSERT_TRUE(waitFor([&] { return picturesInWorkspace(c) == 1; }));
    // sent by the scanner on its own: the same object takes it
    ASSERT_TRUE(scanner.sendCameraPicture("Second", fake_scanner::sampleJpeg(32, 16)));
    QImage last;
    ASSERT_TRUE(waitFor([&] { return picturesInWorkspace(c, &last) == 2; }));
    EXPECT_EQ(last.size(), QSize(32, 16));
    // no bytes: stored nowhere
    ASSERT_TRUE(scanner.sendCameraPicture("empty", ""));
    ASSERT_TRUE(handled(scanner));
    EXPECT_EQ(picturesInWorkspace(c), 2);
    EXPECT_TRUE(c.reportedCodes().empty());
}

TEST(CameraReplies, WithoutAWorkspaceAPictureGoesToTheNextFreeNumberedFile)
{
    PrivateTemp temp;
    std::ofstream(temp.path("ScanPic0.jpg")) << "an earlier picture";
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner, false);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    ASSERT_EQ(c.app.getModelRoot(), nullptr);

    const std::string jpeg = fake_scanner::sampleJpeg(40, 30);
    ASSERT_TRUE(scanner.sendCameraPicture("Picture 1", jpeg));
    ASSERT_TRUE(handled(scanner));
    EXPECT_EQ(readAll(temp.path("ScanPic1.jpg")), jpeg);
    EXPECT_EQ(readAll(temp.path("ScanPic0.jpg")), "an earlier picture");
    EXPECT_EQ(QImage(QString::fromStdString(temp.path("ScanPic1.jpg").string())).size(), QSize(40, 30));
}

TEST(CameraReplies, NumberingStopsAtAFolderThatCannotTakeTheFile)
{
    PrivateTemp temp;
    // a folder that does not exist: no endless search, no file
    EXPECT_EQ(Zy::ScanAppChannelHost::writeNumberedPicture(temp.path("missing").string(), "x"), "");
    // a name taken by a folder counts as existing
    fs::create_directory(temp.path("ScanPic0.jpg"));
    EXPECT_EQ(Zy::ScanAppChannelHost::writeNumberedPicture(temp.dir.path().toStdString(), "abc"),
              temp.path("ScanPic1.jpg").string());
    EXPECT_EQ(readAll(temp.path("ScanPic1.jpg")), "abc");
}

TEST(CameraReplies, CameraQuestionsRunTheCameraOrStopTheScanAsTheUserAnswers)
{
    const struct Case {
        const char *send; // sent by the scanner
        bool answer;
        std::vector<std::string> asked;
        std::vector<std::string> sent;
    } cases[] = {
        {"QueryCameraRun ()", true, {"operating"}, {"CameraRun ()"}},
        {"QueryCameraRun ()", false, {"operating"}, {"ScanStop (0)"}},
        {"QueryCameraRun (0)", true, {"operating"}, {"CameraRun ()"}},
        {"QueryCameraRun (1)", true, {"parking"}, {}},
        {"QueryCameraRun (1)", false, {"parking"}, {}},
        {"InformCameraProblem ()", true, {"retry"}, {"CameraRun ()"}},
        {"InformCameraProblem ()", false, {"retry"}, {"ScanStop (0)"}},
        {"QueryCameraRun (x)", true, {}, {}},
    };
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterfaceT<AnsweringInterface> c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    sentUpToProbe(scanner, true);
    for (const Case &t : cases) {
        SCOPED_TRACE(std::string(t.send) + (t.answer ? " yes" : " no"));
        c.app.answer = t.answer;
        ASSERT_TRUE(scanner.sendCommand(t.send));
        ASSERT_TRUE(handled(scanner));
        EXPECT_EQ(sentUpToProbe(scanner, true), t.sent);
        EXPECT_EQ(c.app.takeAsked(), t.asked);
    }
    EXPECT_TRUE(c.reported(17)); // the unreadable query
}

TEST(CameraReplies, CameraStatusReachesItsRecordAndUnreadableTextChangesNothing)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    ConnectedInterface c(scanner);
    ASSERT_TRUE(c.waitUntilIdle(scanner));
    Zy::PTPDeviceStatus *status = c.app.ensureDigitalCameraStatus(nullptr);
    std::atomic<int> notices {0};
    struct Counter : Zy::Observer {
        std::atomic<int> *n;
        int changedNotify(Zy::Observer *, Zy::Observer *) override
        {
            ++*n;
            return 0;
        }
    };
    Zy::SmartPtr<Counter> counter(new Counter);
    counter->n = &notices;
    status->noticeAttr()->addObserver(counter.get(), 100);

    ASSERT_TRUE(c.app.requestDigitalCameraStatus());
    ASSERT_TRUE(waitFor([&] { return notices.load() == 1; }));
    EXPECT_EQ(status->getStatus(), fake_scanner::defaultCameraStatus());
    EXPECT_EQ(status->getManufacturer(), Zy::String(u"Nikon Corporation"));
    EXPECT_EQ(status->getPropertyValue(0x5005).value_or("?"), "2");

    const struct Bad {
        std::string text, payload;
    } bad[] = {
        {"DigitalCameraStatus (5;)", "PTPDe"},                              // does not parse
        {"DigitalCameraStatus (100;)", "PTPDeviceStatus 1\n"},              // beyond the frame
        {"DigitalCameraStatus (18446744073709551615;)", "PTPDeviceStatus 1\n"}, // length + 1 would wrap
        {"DigitalCameraStatus (-1;)", ""},
        {"CameraPicture (-1;4;)", std::string("\0abcd", 5)},
        {"CameraPicture (2;2147483647;)", std::string("\0ab", 3)},
        {"ReferencePicture (-5;)", ""},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        const size_t before = c.reportedCodes().size();
        ASSERT_TRUE(scanner.sendCommand(b.text, std::string_view(b.payload)));
        ASSERT_TRUE(handled(scanner));
        ASSERT_TRUE(waitFor([&] { return c.reportedCodes().size() == before + 1; }));
        EXPECT_EQ(c.reportedCodes().back(), 17);
    }
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(status->getStatus(), fake_scanner::defaultCameraStatus());
    status->noticeAttr()->rmObserver(counter.get());
}
