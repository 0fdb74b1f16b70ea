// The hand-over request: the two forms round-trip, anything else is refused.
#include <app/FileHandover.h>

#include <gtest/gtest.h>

using namespace FileHandover;

// Checks formatRequest and parseRequest against each other and against fixed bytes. Paths go out
// and come back unchanged, with the action kept; input outside the two forms must give no request
// and an error naming the broken rule. The formatter answers a path it cannot send with empty
// bytes.
TEST(FileHandover, RequestsRoundTripLiterally)
{
    // '%' sequences are path characters, never format directives.
    for (const QString &path : {QStringLiteral("/srv/scans/site 1.kvw"), QStringLiteral("/tmp/100%s %d %n.kvw"),
                               QStringLiteral("/home/u/Ölmühle/ß.kvw"), QStringLiteral("/a(\")]x")}) {
        SCOPED_TRACE(path.toStdString());
        for (const Action action : {Action::Open, Action::Print}) {
            const QByteArray bytes = formatRequest(action, path);
            // A quote inside the path would clash with the quotes that delimit it, so there is
            // nothing to parse back.
            if (path.contains(QLatin1Char('"'))) {
                EXPECT_TRUE(bytes.isEmpty());
                continue;
            }
            ASSERT_FALSE(bytes.isEmpty());
            const auto r = parseRequest(bytes);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->action, action);
            EXPECT_EQ(r->path, path);
        }
    }
    // Pins the exact bytes: a round trip alone would still pass if both functions changed alike.
    EXPECT_EQ(formatRequest(Action::Open, QStringLiteral("/x/a.kvw")), QByteArray("[open(\"/x/a.kvw\")]"));
    EXPECT_EQ(formatRequest(Action::Print, QStringLiteral("/x/a.kvw")), QByteArray("[print(\"/x/a.kvw\")]"));
}

TEST(FileHandover, MalformedAndOversizedRequestsAreRefused)
{
    // With the slash the path alone is one byte over the limit, before any framing.
    const QByteArray longPath = "/" + QByteArray(maxRequestBytes, 'a');
    const struct
    {
        QByteArray bytes;
        // Fragment of the expected error, so a case refused for another reason fails. `[open(")]`
        // has 9 bytes, but opening (7) and ending (3) need 10: one quote cannot serve as both.
        const char *why;
    } cases[] = {
        {"", "neither"},
        {"[open(\"/a.kvw\")", "end with"},
        {"[open(\"/a.kvw\")] ", "end with"},
        {"[Open(\"/a.kvw\")]", "neither"},
        {"[close(\"/a.kvw\")]", "neither"},
        {" [open(\"/a.kvw\")]", "neither"},
        {"[open(\"\")]", "empty"},
        {"[open(\")]", "end with"},
        {"[open(\"a.kvw\")]", "not absolute"},
        {"[open(\"/a\"b.kvw\")]", "quote"},
        {"[open(\"/a.kvw\")][print(\"/b.kvw\")]", "quote"},
        {QByteArray("[open(\"/a\0b\")]", 14), "control"},
        {"[open(\"/a\nb\")]", "control"},
        {"[open(\"/a\xff\xfe\")]", "UTF-8"},
        {"[open(\"" + longPath + "\")]", "longer than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.left(60).toStdString());
        QString error;
        EXPECT_FALSE(parseRequest(c.bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
    // A path that would make the request too long is not sent either.
    EXPECT_TRUE(formatRequest(Action::Open, QString::fromLatin1(longPath)).isEmpty());
    EXPECT_TRUE(formatRequest(Action::Open, QStringLiteral("relative/a.kvw")).isEmpty());
}
