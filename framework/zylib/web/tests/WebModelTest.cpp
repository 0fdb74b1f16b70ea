// The web model stand-ins: strict base64, messages, download requests and
// what a web context answers.
#include <zylib/web/Base64Converter.h>
#include <zylib/web/WebModel.h>

#include <zylib/model/Models.h>

#include <gtest/gtest.h>

#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::String;

// A refused text yields -1, an accepted one the count of decoded bytes. The bytes are compared by
// that count, so the decoder is not expected to add a terminating zero.
TEST(Base64, StrictDecodingTable)
{
    struct Case {
        const char *text;
        int bytes; // -1: refused
        const char *decoded;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"QQ==", 1, "A"},
        {"QUI=", 2, "AB"},
        {"QUJD", 3, "ABC"},
        {"aGVsbG8gd29ybGQ=", 11, "hello world"},
        {"QUJ", -1, nullptr},      // length not a multiple of 4
        {"QU=D", -1, nullptr},     // padding inside
        {"Q===", -1, nullptr},     // three pad characters
        {"QUJD QUJD", -1, nullptr},// white space
        {"QUJ\n", -1, nullptr},
        {"QU*D", -1, nullptr},     // outside the alphabet
        {"====", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The extra byte keeps the vector from being empty, so data() is usable also if the length
        // computed for "" is 0. The 0xAA filling keeps bytes the decoder left alone from passing
        // as decoded text.
        std::vector<uint8_t> out(size_t(Zy::Base64Converter::getBinaryDataLength(int(strlen(c.text)))) + 1, 0xAA);
        const int n = Zy::Base64Converter::decodeFromBase64(c.text, out.data(), int(out.size()));
        EXPECT_EQ(n, c.bytes);
        if (c.bytes >= 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), size_t(n)), c.decoded);
        }
    }
    // Too little room: refused, nothing written.
    uint8_t small[2] = {7, 7};
    // "QUJD" decodes to three bytes, so room for two is one byte short.
    EXPECT_EQ(Zy::Base64Converter::decodeFromBase64("QUJD", small, 2), -1);
    EXPECT_EQ(small[0], 7);
}

TEST(Base64, RoundTripsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Lengths 0 to 3 cover each remainder of a division by 3, and so the endings without, with two
    // and with one pad character. 255 is 85 groups of three and needs no padding; 256 leaves one
    // byte over and ends in "==".
    for (int len : {0, 1, 2, 3, 255, 256}) {
        const QByteArray data = all.left(len);
        const QByteArray text = Zy::Base64Converter::encodeToBase64(data);
        const auto back = Zy::Base64Converter::decode(std::string_view(text.constData(), size_t(text.size())));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, data);
    }
}

// The constructor stores the type as the "Type" header, so the later setHeader for "Type" replaces
// a value. Two headers remain, and "Type" keeps its first place although it was set last.
TEST(TarqMessage, HeadersKeepOrderAndReplaceInPlace)
{
    Zy::TarqMessage m(u"Ping", Zy::MemBlock::fromText(QStringLiteral("hé")));
    m.setHeader(u"Recipient", u"c1");
    m.setHeader(u"Type", u"Pong");
    ASSERT_EQ(m.getHeaderAttrs().size(), 2u);
    EXPECT_TRUE(m.getHeaderAttrs()[0].first == String(u"Type"));
    EXPECT_TRUE(m.header(u"Type") == String(u"Pong"));
    EXPECT_TRUE(m.header(u"Missing").isEmpty());
    EXPECT_EQ(m.getData()->size(), 4); // two UTF-16 characters, no terminator
    EXPECT_EQ(m.bodyText(), QStringLiteral("hé"));
}

TEST(FlexDownload, AttributesAndCreateFrom)
{
    // The workspace path must be set before createFrom, which takes the folder from it:
    // "/data/web/site/Main.kvw" with "ScanProject.dat" gives "/data/web/site/ScanProject.dat".
    Zy::SmartPtr<Zy::ModelContext> ctx(new Zy::ModelContext(0, u"w", 0));
    ctx->setFilePath(u"/data/web/site/Main.kvw");
    auto request = Zy::FlexDownload::createFrom(ctx.get(), u"ScanProject.dat", u"/tmp/dl");
    EXPECT_TRUE(request->getSource() == String(u"/data/web/site/ScanProject.dat"));
    EXPECT_TRUE(request->getDestination() == String(u"/tmp/dl/ScanProject.dat"));
    EXPECT_FALSE(request->isDone());
    request->setDone();
    EXPECT_TRUE(request->isDone());
    // Missing values read as the empty text.
    Zy::SmartPtr<Zy::FlexDownload> empty(new Zy::FlexDownload);
    EXPECT_TRUE(empty->getSource().isEmpty());
    EXPECT_TRUE(empty->getDestination().isEmpty());
}

namespace {
// Keeps the answers instead of delivering them, so the test can look at their headers afterwards.
struct Channel : Zy::MessageResponseInterf {
    void sendResponse(Zy::SmartPtr<Zy::TarqMessage> message) override { sent.push_back(message); }
    std::vector<Zy::SmartPtr<Zy::TarqMessage>> sent;
};
} // namespace

TEST(ModelWebContext, AnswersItsClientByType)
{
    Channel channel;
    Zy::SmartPtr<Zy::ModelWebContext> ctx(new Zy::ModelWebContext(u"PLOVA", u"", u"client-1", &channel));
    Zy::SmartPtr<Zy::TarqMessage> ping(new Zy::TarqMessage(u"Ping", Zy::MemBlock::fromText(QStringLiteral("x"))));
    EXPECT_EQ(ctx->interpretMessage(ping), Zy::ModelWebContext::NotReady);
    ctx->prepare();

    struct Case {
        const char16_t *type;
        QString body;
        int result;
        const char16_t *answerType;
    };
    const Case cases[] = {
        {u"Ping", QStringLiteral("x"), Zy::ModelWebContext::Handled, u"Pong"},
        {u"SetProjectName", QStringLiteral("Bridge 7"), Zy::ModelWebContext::Handled, u"ProjectName"},
        {u"Nonsense", QString(), Zy::ModelWebContext::UnknownType, u"Error"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that the count of one below means this message's answer and
        // nothing left from an earlier message.
        channel.sent.clear();
        Zy::SmartPtr<Zy::TarqMessage> m(new Zy::TarqMessage(c.type, Zy::MemBlock::fromText(c.body)));
        // The context has to return this identifier as "InReplyTo", which lets a client match an
        // answer to its question.
        m->setHeader(u"MessageId", u"42");
        EXPECT_EQ(ctx->interpretMessage(m), c.result);
        ASSERT_EQ(channel.sent.size(), 1u);
        EXPECT_TRUE(channel.sent[0]->header(u"Type") == String(c.answerType));
        EXPECT_TRUE(channel.sent[0]->header(u"Recipient") == String(u"client-1"));
        EXPECT_TRUE(channel.sent[0]->header(u"InReplyTo") == String(u"42"));
    }
    // The name set by the second case is still there after the unknown type that followed it.
    EXPECT_TRUE(ctx->getProjectName() == String(u"Bridge 7"));
}

// A name can be inserted once: the second insert gives -1 and leaves the first entry usable.
// Models is one shared instance, so the context is removed at the end, which also frees the name.
TEST(Models, InsertContextGivesAnIdOnce)
{
    Channel channel;
    Zy::SmartPtr<Zy::ModelWebContext> ctx(new Zy::ModelWebContext(u"PLOVA", u"", u"abc", &channel));
    Zy::Models *models = Zy::Models::instance();
    const int id = models->insertContext(ctx, u"abc");
    ASSERT_GE(id, 0);
    EXPECT_EQ(models->theID(u"abc"), id);
    EXPECT_EQ(models->insertContext(ctx, u"abc"), -1);
    EXPECT_TRUE(Zy::classCast<Zy::ModelWebContext>(models->context(id).get()) != nullptr);
    EXPECT_TRUE(models->rmContext(id));
    EXPECT_EQ(models->theID(u"abc"), -1);
}
