/*
 * Converts export records to flat text maps and back, and resets the part of a record that a
 * dialog defines. Writing stores each field under a fixed key; reading looks up the same keys and
 * changes a single-valued field only when its text converts, so a partial map works as an update
 * on top of the current values. The two directions share just the key texts and the layout of the
 * slice entries, so a change in one needs its match in the other. The derived record runs the base
 * version first, then handles its own fields.
 */
#include "ExportSettings.h"

#include <cmath>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

namespace {

String flag(bool b) { return String(b ? u"1" : u"0"); }

// Reads named values out of a map whose keys are compared ignoring case.
struct MapReader {
    // Held by reference, so the map must outlive the reader.
    const std::map<String, String> &m;
    std::vector<String> *bad;

    // The exact spelling is tried first and wins; only when it is absent does a linear scan take
    // the first key, in map order, that matches ignoring case. The pointer answered refers into
    // the map, and null means the key is absent.
    const String *find(const char16_t *key) const
    {
        const String k(key);
        auto it = m.find(k);
        if (it != m.end()) return &it->second;
        for (const auto &[name, value] : m)
            if (name.equalsIgnoreCase(k)) return &value;
        return nullptr;
    }
    void reject(const char16_t *key) const
    {
        // Records the key as the code spells it, which can differ in case from the one in the map.
        if (bad) bad->push_back(String(key));
    }
    void get(const char16_t *key, int &v) const
    {
        if (const String *s = find(key)) {
            bool ok = false;
            const int64_t n = s->toInt(&ok);
            // Parsed as 64 bits and then range-checked, so a text such as 3000000000 is rejected
            // instead of wrapping to a negative int.
            if (ok && n >= INT32_MIN && n <= INT32_MAX) v = int(n);
            else reject(key);
        }
    }
    void get(const char16_t *key, double &v) const
    {
        if (const String *s = find(key)) {
            bool ok = false;
            const double d = s->toDouble(&ok);
            // Infinity and NaN are refused even when the text converts, so neither can enter a
            // record this way.
            if (ok && std::isfinite(d)) v = d;
            else reject(key);
        }
    }
    void get(const char16_t *key, float &v) const
    {
        // Starts from the current value, so an absent or rejected key writes back the same float.
        double d = v;
        get(key, d);
        v = float(d);
    }
    void get(const char16_t *key, bool &v) const
    {
        if (const String *s = find(key)) {
            bool ok = false;
            const int64_t i = s->toInt(&ok);
            // Any non-zero integer counts as true, so "2" reads like "1".
            if (ok) v = i != 0;
            else reject(key);
        }
    }
    void get(const char16_t *key, String &v) const
    {
        // Text needs no conversion and is never rejected; an empty value that is present replaces
        // the old one.
        if (const String *s = find(key)) v = *s;
    }
};

} // namespace

void ExportSettings::resetDlgDefinedSettings()
{
    // Works by exception: a field not copied into the fresh record below goes back to its default.
    // A new field is therefore reset unless it is added to this list.
    ExportSettings fresh;
    fresh.tomographExportHeight = tomographExportHeight;
    fresh.tomographRasterSize = tomographRasterSize;
    fresh.tomographMinHits = tomographMinHits;
    fresh.tomographMaxHits = tomographMaxHits;
    fresh.adaptive = adaptive;
    fresh.adaptionFactor = adaptionFactor;
    fresh.exportLengthUnit = exportLengthUnit;
    // Assigns the base part alone; fields of a derived record are left for its own override to
    // reset.
    ExportSettings::operator=(fresh);
}

std::map<String, String> ExportSettings::toStringMap() const
{
    std::map<String, String> m;
    auto put = [&m](const char16_t *key, const String &value) { m[String(key)] = value; };
    put(u"subsampleRows", String::number(subsampleRows));
    put(u"subsampleColumns", String::number(subsampleColumns));
    put(u"useSelection", flag(useSelection));
    put(u"sliceDirection", String::number(sliceDirection));
    put(u"customPlanePath", customPlanePath);
    put(u"sliceWithTomograph", flag(sliceWithTomograph));
    put(u"tomographExportHeight", flag(tomographExportHeight));
    put(u"tomographRasterSize", String::number(tomographRasterSize));
    put(u"tomographMinHits", String::number(tomographMinHits));
    put(u"tomographMaxHits", String::number(tomographMaxHits));
    put(u"sliceBottom", String::number(sliceBottom));
    put(u"sliceTop", String::number(sliceTop));
    put(u"minDistance", String::number(minDistance));
    put(u"maxDistance", String::number(maxDistance));
    put(u"adaptive", flag(adaptive));
    put(u"adaptionFactor", String::number(adaptionFactor));
    put(u"exportLengthUnit", String::number(exportLengthUnit));
    put(u"igesSpheres", flag(igesSpheres));
    put(u"igesColorMode", String::number(igesColorMode));
    put(u"igesLevelMode", String::number(igesLevelMode));
    put(u"vrmlMode", String::number(vrmlMode));
    put(u"igesAuthor", igesAuthor);
    put(u"igesOrganization", igesOrganization);
    put(u"igesPart", igesPart);
    put(u"xyzIncludeRowCol", flag(xyzIncludeRowCol));
    put(u"xyzRawReflections", flag(xyzRawReflections));
    put(u"format", String::number(format));
    put(u"fileName", fileName);
    put(u"separateFiles", flag(separateFiles));
    put(u"slicesByPlanes", flag(slicesByPlanes));
    put(u"sliceThickness", String::number(sliceThickness));
    put(u"maxSliceRadius", String::number(maxSliceRadius));
    // The reader relies on this count to know which "slice<i>" keys to look up, starting at
    // slice0.
    put(u"slices", String::number(int(slices.size())));
    for (size_t i = 0; i < slices.size(); ++i) {
        const ExportSlice &s = slices[i];
        String v = s.planePath;
        // These eight numbers follow the path, making nine pieces; the reader fills its fields in
        // this same order.
        for (double d : {s.origin[0], s.origin[1], s.origin[2], s.normal[0], s.normal[1], s.normal[2], s.thickness,
                         s.radius})
            v << u";" << String::number(d);
        String key(u"slice");
        key << int(i);
        m[key] = v;
    }
    put(u"podCompressionAccuracy", String::number(double(podCompressionAccuracy)));
    put(u"podNormalGeneration", String::number(double(podNormalGeneration)));
    put(u"podFilterStrategy", String::number(podFilterStrategy));
    put(u"podFilterAccuracy", String::number(double(podFilterAccuracy)));
    return m;
}

void ExportSettings::fromStringMap(const std::map<String, String> &m, std::vector<String> *bad)
{
    const MapReader r{m, bad};
    r.get(u"subsampleRows", subsampleRows);
    r.get(u"subsampleColumns", subsampleColumns);
    r.get(u"useSelection", useSelection);
    r.get(u"sliceDirection", sliceDirection);
    r.get(u"customPlanePath", customPlanePath);
    r.get(u"sliceWithTomograph", sliceWithTomograph);
    r.get(u"tomographExportHeight", tomographExportHeight);
    r.get(u"tomographRasterSize", tomographRasterSize);
    r.get(u"tomographMinHits", tomographMinHits);
    r.get(u"tomographMaxHits", tomographMaxHits);
    r.get(u"sliceBottom", sliceBottom);
    r.get(u"sliceTop", sliceTop);
    r.get(u"minDistance", minDistance);
    r.get(u"maxDistance", maxDistance);
    r.get(u"adaptive", adaptive);
    r.get(u"adaptionFactor", adaptionFactor);
    r.get(u"exportLengthUnit", exportLengthUnit);
    r.get(u"igesSpheres", igesSpheres);
    r.get(u"igesColorMode", igesColorMode);
    r.get(u"igesLevelMode", igesLevelMode);
    r.get(u"vrmlMode", vrmlMode);
    r.get(u"igesAuthor", igesAuthor);
    r.get(u"igesOrganization", igesOrganization);
    r.get(u"igesPart", igesPart);
    r.get(u"xyzIncludeRowCol", xyzIncludeRowCol);
    r.get(u"xyzRawReflections", xyzRawReflections);
    r.get(u"format", format);
    r.get(u"fileName", fileName);
    r.get(u"separateFiles", separateFiles);
    r.get(u"slicesByPlanes", slicesByPlanes);
    r.get(u"sliceThickness", sliceThickness);
    r.get(u"maxSliceRadius", maxSliceRadius);
    // Stays -1 when the key is absent or unreadable, which keeps the present slices; a count of 0
    // passes the test below and empties the list.
    int count = -1;
    r.get(u"slices", count);
    if (count >= 0) {
        slices.clear();
        for (int i = 0; i < count; ++i) {
            String key(u"slice");
            key << i;
            const String *v = r.find(key.c_str());
            // the path may be empty: every piece counts
            std::vector<String> parts;
            // A missing entry leaves the pieces empty, so it fails the size check below and is
            // reported like a malformed one.
            if (v) {
                const std::u16string_view text = v->view();
                size_t from = 0;
                for (;;) {
                    const size_t at = text.find(u';', from);
                    // Without a further separator the rest of the text is the last piece.
                    // ";0;0;0;0;0;1;0.01;1" thus gives nine pieces with an empty path first, while
                    // a trailing ";" would add a tenth and fail the check.
                    parts.push_back(String(text.data() + from, int((at == text.npos ? text.size() : at) - from)));
                    if (at == text.npos) break;
                    from = at + 1;
                }
            }
            ExportSlice s;
            bool ok = parts.size() == 9;
            double *fields[] = {&s.origin[0], &s.origin[1], &s.origin[2], &s.normal[0], &s.normal[1],
                                &s.normal[2], &s.thickness, &s.radius};
            // Piece 0 is the path, hence k + 1. The first number that fails ends the loop with ok
            // false.
            for (size_t k = 0; ok && k < 8; ++k) {
                *fields[k] = parts[k + 1].toDouble(&ok);
                ok = ok && std::isfinite(*fields[k]);
            }
            if (!ok) {
                if (bad) bad->push_back(key);
                // A bad slice is dropped and later ones move up: with a count of 3 and a bad
                // slice1, slice0 and slice2 end up at positions 0 and 1.
                continue;
            }
            s.planePath = parts[0];
            slices.push_back(s);
        }
    }
    r.get(u"podCompressionAccuracy", podCompressionAccuracy);
    r.get(u"podNormalGeneration", podNormalGeneration);
    r.get(u"podFilterStrategy", podFilterStrategy);
    r.get(u"podFilterAccuracy", podFilterAccuracy);
}

void ExportObjectsSettings::fromStringMap(const std::map<String, String> &m, std::vector<String> *bad)
{
    // Both passes get the same list, so rejected base keys come before those of the object
    // options.
    ExportSettings::fromStringMap(m, bad);
    const MapReader r{m, bad};
    r.get(u"unboundedPlanes", unboundedPlanes);
    r.get(u"exportObjectNames", exportObjectNames);
    r.get(u"objectLevel", objectLevel);
}

void ExportObjectsSettings::resetDlgDefinedSettings()
{
    ExportSettings::resetDlgDefinedSettings();
    // Copied field by field, because assigning the whole fresh record would also wipe the values
    // the base reset has just kept. A new object option needs its own line here.
    const ExportObjectsSettings fresh;
    unboundedPlanes = fresh.unboundedPlanes;
    exportObjectNames = fresh.exportObjectNames;
    objectLevel = fresh.objectLevel;
}

std::map<String, String> ExportObjectsSettings::toStringMap() const
{
    // The qualified call picks the base version; an unqualified one would recurse.
    std::map<String, String> m = ExportSettings::toStringMap();
    m[String(u"unboundedPlanes")] = flag(unboundedPlanes);
    m[String(u"exportObjectNames")] = flag(exportObjectNames);
    m[String(u"objectLevel")] = String::number(objectLevel);
    return m;
}

} // namespace Zyv4m8p0i23502t0
