// Workspaces from other people: what a file claims or how deep it nests
// must not decide what the reader holds. Each is refused with a clear error
// (or read), never by a stack overflow or an allocation of what it claims.
#include "StorageTestUtil.h"

#include <zylib/model/Exception.h>
#include <zylib/model/ReadLimits.h>
#include <zylib/scan/FileError.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>

#include <QBuffer>
#include <QImage>

#include <zytest/AddressSpace.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace ZyStorageTest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

std::string modelOf(const std::string &body)
{
    return std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\nRootObject \"Workspace\" {" + body + "\n}\n";
}

// `depth` folders, each inside the one before.
std::string nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "\nPtSetFolder \"f\" {";
        close += "}";
    }
    return open + close;
}

std::vector<unsigned char> archiveWith(const std::string &model)
{
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, model);
    return a.bytes();
}

// The size of the entry (every entry when none is named) as both of its
// headers state it.
void claimSize(std::vector<unsigned char> &zip, std::uint32_t size, const std::string &entry = {})
{
    auto named = [&](std::size_t lengthAt, std::size_t nameAt) {
        if (entry.empty()) return true;
        const std::size_t n = std::size_t(zip[lengthAt]) | std::size_t(zip[lengthAt + 1]) << 8;
        return n == entry.size() && nameAt + n <= zip.size() && std::memcmp(zip.data() + nameAt, entry.data(), n) == 0;
    };
    auto put = [&](std::size_t at) { std::memcpy(zip.data() + at, &size, 4); };
    for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (std::memcmp(zip.data() + i, "PK\x03\x04", 4) == 0 && named(i + 26, i + 30)) put(i + 22);
        if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0 && named(i + 28, i + 46)) put(i + 24);
    }
}

// The signature and header chunk of a PNG image of w x h RGBA pixels.
std::string pngHead(std::uint32_t w, std::uint32_t h)
{
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) s += char(v >> (8 * k) & 0xFF);
    s += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0'); // 8 bits, RGBA; checksum not checked here
    return s;
}

// A workspace of `count` pictures that all name the embedded entry
// "Pictures/1.png" holding `entry` (packed).
std::vector<unsigned char> picturesNaming(int count, const std::string &entry)
{
    TempDir dir;
    Zy::SmartPtr<Zy::RootObject> root(new Zy::RootObject);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int i = 1; i <= count; ++i) {
        Zy::SmartPtr<Zy::Picture> p(new Zy::Picture(Zy::String::fromUtf8("picture " + std::to_string(i))));
        p->setImage(image);
        root->addChild(p.get());
    }
    Zy::ModelStorage s(false);
    s.setReportErrors(false);
    const std::string path = dir.file("pictures.kvw");
    EXPECT_EQ(s.saveModel(Zy::String::fromUtf8(path), root.get(), true), 0);
    auto a = Zy::ZipArchive::fromFile(path);
    std::string model = a->read(Zy::ModelStorage::kModelEntry);
    for (int i = 2; i <= count; ++i) {
        const std::string name = "Pictures/" + std::to_string(i) + ".png";
        model.replace(model.find(name), name.size(), "Pictures/1.png");
        a->remove(name);
    }
    a->write(Zy::ModelStorage::kModelEntry, model);
    a->write("Pictures/1.png", entry, true);
    return a->bytes();
}

std::string save(TempDir &dir, const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = dir.file(name);
    Zy::replaceFileSafely(path, bytes.data(), bytes.size());
    return path;
}

struct Load {
    bool opened = false;
    int code = 0;
    std::string text;
};

Load load(const std::string &path)
{
    Zy::ExceptionHandler collect;
    Zy::ModelStorage s(false);
    Load l;
    l.opened = bool(s.load(Zy::String::fromUtf8(path)));
    l.code = s.getResult();
    l.text = s.getErrorText().toUtf8();
    return l;
}

// The "FrontEnd" entry read as the program's views read it, through a
// stream on the archive.
Load readFrontEnd(const std::string &path)
{
    Zy::ZipExtIStream in;
    Load l;
    l.opened = in.open(Zy::String::fromUtf8(path), Zy::String(u"FrontEnd"));
    l.text = in.error();
    return l;
}

// The workspace loaded as the program loads it: its "FrontEnd" entry read
// through a stream on the archive (what that says follows the load's text).
Load loadWithViews(const std::string &path)
{
    std::string views;
    Zy::ModelStorage::setFrontEndHandlers({}, [&views](const Zy::StorageRecord &record, Zy::RootObject *) {
        Zy::ZipExtIStream in;
        if (!in.open(record.archivePath, Zy::String(u"FrontEnd")) && in.entryFound()) views = in.error();
        return 0;
    });
    Load l = load(path);
    Zy::ModelStorage::setFrontEndHandlers({}, {});
    l.text += views;
    return l;
}

// An entry added to the workspace at `path` where it lies, as a program's
// entry written outside a save is (the other entries are kept).
Load addEntry(const std::string &path)
{
    Load l;
    try {
        auto a = Zy::ZipArchive::fromFile(path);
        a->write("Added", "a few bytes");
        const auto bytes = a->bytes();
        Zy::replaceFileSafely(path, bytes.data(), bytes.size());
        l.opened = Zy::ZipArchive::fromFile(path)->hasEntry("Notes");
    } catch (const Zy::FileError &e) {
        l.text = e.what();
    }
    return l;
}

// Opens `path` with `open` with room for 128 MB beyond what the process has,
// and ends with 0 when it answered as expected (`says` null: without a word).
[[noreturn]] void openWithLittleRoom(const std::function<Load(const std::string &)> &open, const std::string &path,
                                     bool opens, const char *says)
{
    zytest::limitAddressSpace(std::uint64_t(128) << 20);
    const Load l = open(path);
    std::fprintf(stderr, "%s\n", l.text.c_str());
    std::_Exit(l.opened == opens && (says ? l.text.find(says) != std::string::npos : l.text.empty()) ? 0 : 1);
}

} // namespace

// Each object inside another is a level of the reader: a model nested beyond
// any real one is refused as damaged, and says why, however deep it goes.
TEST(WorkspaceBounds, DeeplyNestedModelsAreRefusedAndSayWhy)
{
    TempDir dir;
    const int limit = Zy::kMaxObjectDepth;
    const struct {
        int depth;
        bool opens;
    } cases[] = {{10, true}, {limit - 1, true}, {limit + 1, false}, {50'000, false}, {200'000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        const Load l = load(save(dir, "deep.kvw", archiveWith(modelOf(nested(c.depth)))));
        EXPECT_EQ(l.opened, c.opens) << l.text;
        if (!c.opens) {
            EXPECT_EQ(l.code, Zy::FileCode::BadFormat);
            EXPECT_NE(l.text.find("nested too deeply"), std::string::npos) << l.text;
        }
    }
}

// The reader's memory follows the bytes an entry really unpacks to: a header
// that claims 2 GiB, a model of 256 MB of blanks before its root and a
// "FrontEnd" entry (read whole through the archive) that claims 200 MB are
// read in slices; a picture entry that claims 105 MB is refused by the memory
// bound the address-space limit gives, before it is read; four pictures
// naming one entry of 60 MB share it. An entry the reader does not know, of
// 272 MB of blanks, is kept packed, by the load and by a change to the file;
// a "FrontEnd" entry of as many is refused by its bound before it is
// unpacked, and the workspace opens. The child's address space is kept to
// 128 MB beyond what it has, so holding any of them as claimed, or the shared
// one four times, or unpacking any of the blanks, fails there.
TEST(WorkspaceBounds, MemoryFollowsWhatAnEntryHoldsNotWhatItClaims)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space a limit would count";
#else
    TempDir dir;
    const std::uint32_t claim = 200u << 20;
    std::vector<unsigned char> claims = archiveWith(modelOf(nested(3)));
    claimSize(claims, std::uint32_t(Zy::ZipArchive::kMaxEntrySize));
    const std::string claimed = save(dir, "claims.kvw", claims);
    std::string blanks = std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\n";
    blanks.append(std::size_t(256) << 20, ' ');
    blanks += "RootObject \"Workspace\" {\n}\n";
    const std::string blank = save(dir, "blanks.kvw", archiveWith(blanks));
    blanks = std::string();
    // 5000 x 5000 pixels: within what a picture can be, and their PNG can take 113 MB
    std::vector<unsigned char> picture = picturesNaming(1, pngHead(5000, 5000) + std::string(100, '\0'));
    claimSize(picture, 105u << 20, "Pictures/1.png");
    const std::string pictureClaims = save(dir, "picture-claims.kvw", picture);
    Zy::ZipArchive views;
    views.write(Zy::ModelStorage::kModelEntry, modelOf(""));
    views.write("FrontEnd", "a few bytes");
    std::vector<unsigned char> frontEnd = views.bytes();
    claimSize(frontEnd, claim, "FrontEnd");
    const std::string frontEndClaims = save(dir, "frontend-claims.kvw", frontEnd);
    const std::string shared =
        save(dir, "shared.kvw", picturesNaming(4, pngHead(5000, 5000) + std::string(std::size_t(60) << 20, '\0')));
    // entries the reader does not know, and views, of 272 MB of blanks each
    std::string lots(std::size_t(272) << 20, ' ');
    Zy::ZipArchive unknown;
    unknown.write(Zy::ModelStorage::kModelEntry, modelOf(""));
    unknown.write("Notes", lots);
    const std::string unknownEntry = save(dir, "unknown.kvw", unknown.bytes());
    Zy::ZipArchive bigViews;
    bigViews.write(Zy::ModelStorage::kModelEntry, modelOf(""));
    bigViews.write("FrontEnd", std::move(lots));
    const std::string blankViews = save(dir, "views.kvw", bigViews.bytes());

    const struct {
        std::string path;
        std::function<Load(const std::string &)> open;
        bool opens;
        const char *says;
    } cases[] = {
        {claimed, load, false, "truncated"},
        {blank, load, true, nullptr},
        {pictureClaims, load, true, "needs about 105 MB of memory, more than the"},
        {frontEndClaims, readFrontEnd, false, "truncated"},
        {shared, load, true, nullptr},
        {unknownEntry, loadWithViews, true, nullptr},
        {unknownEntry, addEntry, true, nullptr},
        {blankViews, loadWithViews, true, "entry \"FrontEnd\" is too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        GTEST_FLAG_SET(death_test_style, "fast"); // the files are made once
        EXPECT_EXIT(openWithLittleRoom(c.open, c.path, c.opens, c.says), testing::ExitedWithCode(0), "");
    }
#endif
}

// An embedded entry is read for what a picture can be: a PNG image this
// program can show, holding no more than such an image can. Anything else
// leaves its pictures empty, saying why, and the workspace opens with a
// message naming it.
TEST(WorkspaceBounds, EmbeddedEntriesThatNoPictureCanBeAreRefusedAndTheWorkspaceOpens)
{
    TempDir dir;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
    }
    const std::string eightMb(std::size_t(8) << 20, '\0');
    const struct {
        const char *what;
        std::string entry;
        int pictures;
        const char *says; // "": loaded
    } cases[] = {
        {"an image", png.toStdString(), 1, ""},
        {"an image named by four pictures", png.toStdString(), 4, ""},
        {"8 MB of zeros", eightMb, 1, "is not a PNG image"},
        {"four pictures naming 8 MB of zeros", eightMb, 4, "is not a PNG image"},
        {"more pixels than any picture shown", pngHead(100'000, 100'000), 1,
         "of 100000 x 100000 pixels is larger than any picture this program shows"},
        {"more bytes than its pixels can take", pngHead(10, 10) + eightMb, 1,
         "holds 8 MB, more than a PNG image of 10 x 10 pixels can"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = save(dir, "pictures.kvw", picturesNaming(c.pictures, c.entry));
        Zy::ExceptionHandler collect;
        Zy::ModelStorage s(false);
        const Zy::SmartPtr<Zy::RootObject> root = s.load(Zy::String::fromUtf8(path));
        ASSERT_TRUE(root) << s.getErrorText().toUtf8();
        EXPECT_EQ(s.getResult(), 0);
        const std::string text = s.getErrorText().toUtf8();
        for (int i = 1; i <= c.pictures; ++i) {
            auto *p = Zy::classCast<Zy::Picture>(root->findChild(Zy::String::fromUtf8("picture " + std::to_string(i)), true));
            ASSERT_TRUE(p);
            const int r = p->load();
            if (!*c.says) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(p->getImage().size(), image.size());
                continue;
            }
            EXPECT_EQ(r, Zy::FileCode::BadFormat);
            EXPECT_NE(p->getErrorText().toUtf8().find(c.says), std::string::npos) << p->getErrorText().toUtf8();
        }
        if (!*c.says) {
            EXPECT_EQ(text, "");
            continue;
        }
        const std::string opened = "was opened without " + std::to_string(c.pictures)
            + (c.pictures == 1 ? " picture:" : " pictures:");
        EXPECT_NE(text.find(opened), std::string::npos) << text;
        EXPECT_NE(text.find("picture entry \"Pictures/1.png\" " + std::string(c.says)), std::string::npos) << text;
    }
}
