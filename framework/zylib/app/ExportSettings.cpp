#include "ExportSettings.h"

namespace Zyv4m8p0i23502t0 {

namespace {

String flag(bool b) { return String(b ? u"1" : u"0"); }

} // namespace

void ExportSettings::resetDlgDefinedSettings()
{
    ExportSettings fresh;
    fresh.tomographExportHeight = tomographExportHeight;
    fresh.tomographRasterSize = tomographRasterSize;
    fresh.tomographMinHits = tomographMinHits;
    fresh.tomographMaxHits = tomographMaxHits;
    fresh.adaptive = adaptive;
    fresh.adaptionFactor = adaptionFactor;
    fresh.exportLengthUnit = exportLengthUnit;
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
    put(u"slices", String::number(int(slices.size())));
    for (size_t i = 0; i < slices.size(); ++i) {
        const ExportSlice &s = slices[i];
        String v = s.planePath;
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

void ExportObjectsSettings::resetDlgDefinedSettings()
{
    ExportSettings::resetDlgDefinedSettings();
    const ExportObjectsSettings fresh;
    unboundedPlanes = fresh.unboundedPlanes;
    exportObjectNames = fresh.exportObjectNames;
    objectLevel = fresh.objectLevel;
}

std::map<String, String> ExportObjectsSettings::toStringMap() const
{
    std::map<String, String> m = ExportSettings::toStringMap();
    m[String(u"unboundedPlanes")] = flag(unboundedPlanes);
    m[String(u"exportObjectNames")] = flag(exportObjectNames);
    m[String(u"objectLevel")] = String::number(objectLevel);
    return m;
}

} // namespace Zyv4m8p0i23502t0
