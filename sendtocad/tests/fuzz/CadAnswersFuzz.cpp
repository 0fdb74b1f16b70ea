// Bytes from the CAD side: a reply frame as the plug-in reads it, and the
// same bytes as a request payload as the CAD side reads it.
#include <cad/CadLink.h>

#include <cstddef>
#include <cstdint>

namespace Link = Zyv4m8p0i23502t0::CadLink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    ZyPlatform::EndpointAnswer answer;
    if (auto reply = ZyPlatform::decodeEndpointReply(bytes, size)) {
        answer.delivered = true;
        answer.reply = *reply;
    }
    QString why;
    (void)Link::readAnswer(answer, zycom::RPC_E_DISCONNECTED, &why);
    const QByteArray payload(bytes, qsizetype(size));
    (void)Link::decodeTexts(payload, 2);
    (void)Link::decodePoint(payload);
    return 0;
}
