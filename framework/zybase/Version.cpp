/*
 * Writes and reads version texts, and holds the process's version record with the mutex that
 * guards its reading. Text from toString reads back as an equal version for the five named release
 * kinds.
 */
#include <zybase/Version.h>

#include <QRegularExpression>

namespace Zyv4m8p0i23502t0 {

namespace {
const char16_t *kindSuffix(uint16_t kind)
{
    switch (kind) {
    case VersionNum::Release: return u"";
    case VersionNum::ReleaseCandidate: return u" RC";
    case VersionNum::Beta: return u" Beta";
    case VersionNum::Alpha: return u" Alpha";
    // Development and unlisted kinds share this suffix, so a kind of 7 prints as " Dev" and reads
    // back as 4.
    default: return u" Dev";
    }
}
} // namespace

String VersionNum::getReleaseNumbers() const
{
    String s;
    s << unsigned(major()) << u'.' << unsigned(minor()) << u'.' << unsigned(revision()) << u'.'
      << unsigned(patchLevel());
    return s;
}

String VersionNum::toString() const
{
    String s = getReleaseNumbers();
    s.append(kindSuffix(releaseKind()));
    return s;
}

bool VersionNum::fromString(const String &text, VersionNum &out)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,5})\.(\d{1,5})(?:\.(\d{1,5}))?(?:\.(\d{1,5}))?\s*(RC|Beta|Alpha|Dev)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text.toQString());
    if (!m.hasMatch())
        return false;
    // Numbers the text leaves out stay 0: "4.8" gives 4.8.0.0.
    uint16_t n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const QString c = m.captured(i + 1);
        if (c.isEmpty())
            continue;
        const uint v = c.toUInt();
        // Five digits can exceed 16 bits: 65535 passes, 70000 is refused instead of wrapping to
        // 4464.
        if (v > 0xffff)
            return false;
        n[i] = uint16_t(v);
    }
    const QString k = m.captured(5).toLower();
    uint16_t kind = Release;
    if (k == u"rc")
        kind = ReleaseCandidate;
    else if (k == u"beta")
        kind = Beta;
    else if (k == u"alpha")
        kind = Alpha;
    else if (k == u"dev")
        kind = Development;
    out = VersionNum(n[0], n[1], n[2], n[3], kind);
    return true;
}

VersionNum Version::current()
{
    // The numbers of the build (the project's version), a final release.
    return VersionNum(ZY_VERSION_MAJOR, ZY_VERSION_MINOR, ZY_VERSION_PATCH, 0, VersionNum::Release);
}

std::recursive_mutex &Version::versionProtect()
{
    // Never deleted, so code that runs during exit can still lock it.
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

const VersionNum &Version::record()
{
    // Also never deleted; references to it stay valid during exit.
    static const VersionNum *r = new VersionNum(current());
    return *r;
}

VersionNum readVersionLocked(const VersionNum *version)
{
    std::lock_guard lock(Version::versionProtect());
    // The result is copied before the lock is released, so the caller's value needs no further
    // locking.
    return version ? *version : VersionNum();
}

} // namespace Zyv4m8p0i23502t0
