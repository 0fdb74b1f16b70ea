// The bytes of the CAD link: requests as the plug-in writes and the CAD side
// reads them, and the plug-in's reading of the answers.
#include <cad/CadLink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace Zy = Zyv4m8p0i23502t0;
namespace Link = Zyv4m8p0i23502t0::CadLink;
using ZyPlatform::EndpointAnswer;
using ZyPlatform::EndpointStatus;

// The order is part of the contract, since Connect walks the table from the top. Versions 17 and
// 18 have two rows each, with the same names but different interface ids for the plain and the x64
// program.
TEST(CadLink, VersionTableInTheOrderTheyAreTried)
{
    ASSERT_EQ(Zy::kCadVersionCount, 5);
    const char *apps[] = {"AutoCad.Application.16", "AutoCad.Application.17", "AutoCad.Application.17",
                          "AutoCad.Application.18", "AutoCad.Application.18"};
    const char *iids[] = {"{93BC4E71-AFE7-4AA7-BC07-F80ACDB672D5}", "{8F17437C-2EFB-4FC4-8188-EEFA50FE7147}",
                          "{0E0ECCE4-E3A8-432B-8832-0F67B321ACFB}", "{84F323FC-C179-4704-87E7-E3D576C2599E}",
                          "{2959C1CC-8577-4EDB-ADDC-6EBBAB147926}"};
    const char *servers[] = {"SendToHarvo.Server.16", "SendToHarvo.Server.17", "SendToHarvo.Server.17",
                             "SendToHarvo.Server.18", "SendToHarvo.Server.18"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(Zy::kCadVersions[i].appProgId, apps[i]);
        EXPECT_EQ(Zy::kCadVersions[i].appIid.toString(), iids[i]);
        EXPECT_STREQ(Zy::kCadVersions[i].serverProgId, servers[i]);
        EXPECT_TRUE(ZyPlatform::isValidEndpointName(QString::fromLatin1(apps[i])));
        // Compares addresses: the lookup must return the table's own row, and number with x64 must
        // single out one row.
        EXPECT_EQ(Zy::findCadVersion(Zy::kCadVersions[i].number, Zy::kCadVersions[i].x64), &Zy::kCadVersions[i]);
    }
    EXPECT_EQ(Zy::kCadServerIid.toString(), "{458C040D-394D-4E54-9D4F-89F66C3007D0}");
    // Version 16 has no x64 row, so the lookup answers null and does not fall back to the plain
    // one.
    EXPECT_EQ(Zy::findCadVersion(16, true), nullptr);
    EXPECT_EQ(Link::Point3d, 7u);
    EXPECT_EQ(Link::Point2d, 8u);
}

TEST(CadLink, RequestsRoundTripAndMalformedOnesAreRefused)
{
    const QStringList texts{QStringLiteral("{8F17437C-2EFB-4FC4-8188-EEFA50FE7147}"),
                            QStringLiteral("SendToHarvo.Server.17")};
    EXPECT_EQ(Link::decodeTexts(Link::encodeTexts(texts), 2), texts);
    // Each row breaks one rule of the newline-separated form. "a\n" does have two lines, but the
    // second is empty; C3 opens a two-byte character that 28 cannot continue; the last row is one
    // byte over the limit.
    struct Bad {
        const char *what;
        QByteArray payload;
        int count;
    } bad[] = {
        {"too few lines", QByteArray("a"), 2},
        {"too many lines", QByteArray("a\nb\nc"), 2},
        {"an empty line", QByteArray("a\n"), 2},
        {"a control character", QByteArray("a\tb"), 1},
        {"broken UTF-8", QByteArray("\xC3\x28"), 1},
        {"too long", QByteArray(int(Link::maxPayload) + 1, 'a'), 1},
    };
    for (const Bad &b : bad)
        EXPECT_FALSE(Link::decodeTexts(b.payload, b.count)) << b.what;

    const Zy::Vec3d<double> p(248.523622, -31.167979, 1e-6);
    const QByteArray bytes = Link::encodePoint(p, QStringLiteral("SendToHarvo.Server.18"));
    // Three doubles of 8 bytes, then the 21 characters of the ProgID with no length field or
    // terminator.
    ASSERT_EQ(bytes.size(), 24 + 21);
    // x first, little-endian IEEE.
    double x;
    // Copies the bytes in the machine's own order, so the comparison holds on a little-endian
    // host.
    std::memcpy(&x, bytes.constData(), 8);
    EXPECT_EQ(x, p.x);
    const auto back = Link::decodePoint(bytes);
    ASSERT_TRUE(back);
    // Exact equality is right here, because the doubles travel as raw bits and are not rounded
    // through text.
    EXPECT_EQ(back->point, p);
    EXPECT_EQ(back->serverProgId, QStringLiteral("SendToHarvo.Server.18"));
    QByteArray nan = bytes;
    const double q = std::numeric_limits<double>::quiet_NaN();
    // Offset 8 is y, so a bad value is caught behind a good x.
    std::memcpy(nan.data() + 8, &q, 8);
    EXPECT_FALSE(Link::decodePoint(nan));
    EXPECT_FALSE(Link::decodePoint(bytes.left(24)));      // no ProgID
    EXPECT_FALSE(Link::decodePoint(bytes.left(20)));      // short
    EXPECT_FALSE(Link::decodePoint(bytes + "\nmore"));    // two ProgIDs
}

TEST(CadLink, AnswersBecomeResultCodes)
{
    // Builds an answer as the endpoint layer would give it; only an undelivered one carries an
    // error text.
    auto answer = [](bool delivered, EndpointStatus status, std::int64_t result) {
        EndpointAnswer a;
        a.delivered = delivered;
        a.reply.status = status;
        a.reply.result = result;
        if (!delivered)
            a.error = QStringLiteral("connection refused");
        return a;
    };
    // The last field says whether a reason must be given: S_OK and S_FALSE leave it empty,
    // failures fill it. 1 << 32 has only zeros in its low 32 bits, so cutting it down would pass
    // for S_OK. 0x80004005 is 2147500037 as a positive number, above the signed 32-bit maximum of
    // 2147483647; a failure code must arrive negative.
    struct Row {
        const char *what;
        EndpointAnswer answer;
        zycom::HRESULT expected;
        bool why;
    } rows[] = {
        {"S_OK", answer(true, EndpointStatus::Accepted, 0), zycom::S_OK, false},
        {"S_FALSE", answer(true, EndpointStatus::Accepted, 1), zycom::S_FALSE, false},
        {"E_NOINTERFACE", answer(true, EndpointStatus::Accepted, std::int64_t(zycom::E_NOINTERFACE)),
         zycom::E_NOINTERFACE, true},
        {"nobody there", answer(false, EndpointStatus::Accepted, 0), zycom::MK_E_UNAVAILABLE, true},
        {"refused as malformed", answer(true, EndpointStatus::Malformed, 0), zycom::E_UNEXPECTED, true},
        {"refused content", answer(true, EndpointStatus::Rejected, 0), zycom::E_UNEXPECTED, true},
        {"above 32 bits", answer(true, EndpointStatus::Accepted, std::int64_t(1) << 32), zycom::E_UNEXPECTED, true},
        {"unsigned form of a failure", answer(true, EndpointStatus::Accepted, 0x80004005LL), zycom::E_UNEXPECTED,
         true},
    };
    for (const Row &r : rows) {
        QString why;
        // The second argument is the code for an answer that was not delivered; refused or
        // out-of-range ones give E_UNEXPECTED instead.
        EXPECT_EQ(Link::readAnswer(r.answer, zycom::MK_E_UNAVAILABLE, &why), r.expected) << r.what;
        EXPECT_EQ(!why.isEmpty(), r.why) << r.what;
    }
}
