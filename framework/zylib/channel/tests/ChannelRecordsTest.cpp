/*
 * Checks the text forms of the channel's records in both directions. Valid records are filled in,
 * written, parsed again and compared with the original, so writer and parser have to agree;
 * malformed texts go straight to the parsers, which must refuse them and give a reason. The NMEA
 * sentence parser is checked against one known position and several broken sentences.
 */
#include <zylib/channel/ChannelRecords.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ChannelRecords, RecordsSurviveWriteAndRead)
{
    Zy::ScannerParamText p;
    // Quotes and a line break inside the value would end the text or the line early if the writer
    // did not escape them.
    p.set(0, 3, "name with \"quotes\"\nand a line");
    p.set(0, 5, int64_t(-8000));
    p.set(1, 27, 8);
    p.set(1, 82, 0.25);
    p.set(2, 4, Zy::RecordValue::List {1, 2.5, "x"});
    auto back = Zy::ScannerParamText::parse(p.write());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->values, p.values);

    Zy::NetworkProfilesText n;
    n.hostName = "scanner-7";
    n.profiles.push_back({"Office", "static", "10.0.0.2", "255.0.0.0", "10.0.0.1"});
    n.profiles.push_back({"Field", "dhcp", "", "", ""});
    // Positions count from 0, so 1 is the second profile, "Field"; with a single profile the same
    // value is refused in the test below.
    n.active = {1};
    // a later revision's entries (a network key) survive the way back
    n.other = {{"Key", Zy::RecordValue::List {"Office", "s3cret \"pass\""}}, {"Band", 5}};
    auto nb = Zy::NetworkProfilesText::parse(n.write());
    ASSERT_TRUE(nb);
    EXPECT_EQ(*nb, n);

    Zy::PTPDeviceStatusText d;
    d.manufacturer = "Nikon Corporation";
    d.model = "D200";
    d.supported = {0x5001, 0x5005, 0xD01E};
    d.values = {{0x5001, "20"}, {0x5005, "32786"}, {0xD090, "a \"comment\"\n"}};
    auto db = Zy::PTPDeviceStatusText::parse(d.write());
    ASSERT_TRUE(db);
    EXPECT_EQ(*db, d);
    EXPECT_NE(d.write().find("\n20485=\"32786\"\n"), std::string::npos) << d.write(); // keyed by decimal code
    // 0xD090 is 53392. The line break in the comment is written as a backslash and an n, so the
    // entry stays on one line.
    EXPECT_NE(d.write().find("\n53392=\"a \\\"comment\\\"\\n\""), std::string::npos) << d.write();

    Zy::ModuleStatusText m;
    m.status = {1, 2, 3, 4, 5};
    m.parameterStatus.assign(25, 7);
    // The empty texts must come back as well, or the later revisions would move to other modules.
    m.revision = {"a", "", "c", "", "e"};
    auto mb = Zy::ModuleStatusText::parse(m.write());
    ASSERT_TRUE(mb);
    EXPECT_EQ(mb->status, m.status);
    EXPECT_EQ(mb->parameterStatus, m.parameterStatus);
    EXPECT_EQ(mb->revision, m.revision);

    Zy::ScanPtCodeInfoText c;
    // The two entries adjoin: the first starts at bit 0 with 20 bits, the second at 20 with 12,
    // ending at 32.
    c.entries = {{"dist", 0, 20, 0.001}, {"refl", 20, 12, 1.0}};
    auto cb = Zy::ScanPtCodeInfoText::parse(c.write());
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->entries, c.entries);
}

TEST(ChannelRecords, MalformedTextsAreRefusedWithAReason)
{
    // Most texts differ from a valid one in a single point. Some sit just past a limit: 65536 is
    // one more than 16 bits hold, 4294967296 is 2^32, and 60 + 8 bits end at 68, beyond a 64-bit
    // word. The long code is refused for its length, although its value 20481 would fit.
    const struct {
        const char *what;
        int kind; // 0 param, 1 profiles, 2 module status, 3 code info, 4 camera status
        std::string text;
    } cases[] = {
        {"no header", 0, "27=8\n"},
        {"other version", 0, "ScannerParam 2\n27=8\n"},
        {"other record", 0, "NetworkProfiles 1\n"},
        {"bad key", 0, "ScannerParam 1\nx/27=8\n"},
        {"token zero", 0, "ScannerParam 1\n0=1\n"},
        {"bad escape", 0, "ScannerParam 1\n3=\"a\\q\"\n"},
        {"open text", 0, "ScannerParam 1\n3=\"abc\n"},
        {"open list", 0, "ScannerParam 1\n3=[1,2\n"},
        {"integer overflow", 0, "ScannerParam 1\n3=99999999999999999999\n"},
        {"text after value", 0, "ScannerParam 1\n3=1 2\n"},
        {"nested too deep", 0, "ScannerParam 1\n3=[[[[[1]]]]]\n"},
        {"invalid utf8", 0, "ScannerParam 1\n3=\"\xFF\"\n"},
        {"active out of range", 1, "NetworkProfiles 1\nProfile=[\"a\",\"b\",\"c\",\"d\",\"e\"]\nActive=[1]\n"},
        {"short profile", 1, "NetworkProfiles 1\nProfile=[\"a\"]\n"},
        {"camera: other record", 4, "NetworkProfiles 1\n"},
        {"camera: model not a text", 4, "PTPDeviceStatus 1\nModel=5\n"},
        {"camera: code beyond 16 bits", 4, "PTPDeviceStatus 1\n65536=\"x\"\n"},
        {"camera: a list as a value", 4, "PTPDeviceStatus 1\n20481=[1,2]\n"},
        {"camera: supported not codes", 4, "PTPDeviceStatus 1\nSupported=[-1]\n"},
        {"camera: long code", 4, "PTPDeviceStatus 1\n0000000020481=\"1\"\n"},
        {"too many modules", 2, "ScannerModuleStatus 1\nStatus=[1,2,3,4,5,6]\n"},
        {"status not int", 2, "ScannerModuleStatus 1\nStatus=[\"x\"]\n"},
        {"status above 32 bits", 2, "ScannerModuleStatus 1\nStatus=[4294967296]\n"},
        {"negative count", 3, "(-1;)"},
        {"count beyond entries", 3, "(2;\"a\" 0 8 1;)"},
        {"bits beyond a word", 3, "(1;\"a\" 60 8 1;)"},
        {"huge count", 3, "(100000;)"},
    };
    for (const auto &c : cases) {
        // Fresh for each case, so a reason left by an earlier one cannot hide a parser that gives
        // none.
        std::string why;
        bool parsed = false;
        switch (c.kind) {
        case 0: parsed = bool(Zy::ScannerParamText::parse(c.text, &why)); break;
        case 1: parsed = bool(Zy::NetworkProfilesText::parse(c.text, &why)); break;
        case 4: parsed = bool(Zy::PTPDeviceStatusText::parse(c.text, &why)); break;
        case 2: parsed = bool(Zy::ModuleStatusText::parse(c.text, &why)); break;
        default: parsed = bool(Zy::ScanPtCodeInfoText::parse(c.text, &why)); break;
        }
        EXPECT_FALSE(parsed) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(ChannelRecords, NmeaSentences)
{
    auto fix = Zy::parseNMEA("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    ASSERT_TRUE(fix);
    // The first two digits are degrees and the rest minutes: 48 + 7.038 / 60 = 48.1173. Longitude
    // has three degree digits: 11 + 31 / 60 = 11.516667.
    EXPECT_NEAR(fix->latitude, 48.1173, 1e-4);
    EXPECT_NEAR(fix->longitude, 11.516667, 1e-5);
    EXPECT_EQ(fix->satellites, 8);
    EXPECT_DOUBLE_EQ(fix->altitude, 545.4);
    // The time 123519 reads as 12:35:19, which is 45319 seconds after midnight.
    EXPECT_DOUBLE_EQ(fix->utcSeconds, 12 * 3600 + 35 * 60 + 19);
    // The second text lacks the dollar sign, the third is the good sentence with checksum 48 where
    // 47 is right, the fourth is another sentence type and the last has a latitude that is no
    // number.
    for (const char *bad : {"", "GPGGA,1", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48",
                            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
                            "$GPGGA,123519,x,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"})
        EXPECT_FALSE(Zy::parseNMEA(bad)) << bad;
}
