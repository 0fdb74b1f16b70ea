#pragma once
// The export records: what the export dialog and the options sheet edit and
// the export writers take. Lengths are in metres. The application keeps one
// ExportSettings (scan points) and two ExportObjectsSettings (objects, and
// the scan points of object markers) and stores them in the registry; the
// numbered fields mirror application attributes of the same number.
#include <zybase/String.h>

#include <map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// One slice along a plane of the model (filled when an export by planes is
// collected).
struct ExportSlice
{
    String planePath;
    double origin[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    double thickness = 0.01;
    double radius = 1.0;

    bool operator==(const ExportSlice &) const = default;
};

// Export formats, the index the records store and the writers receive.
enum ExportFormat : int {
    ExportMicroStation = 0,
    ExportVRML = 1,
    ExportDXF = 2,
    ExportXYZ = 3,
    ExportXYZBinary = 4,
    ExportIGES = 5,
    ExportPTS = 6,
    ExportPTX = 7,
    ExportPKX = 8,
    ExportPOD = 9,
    ExportXYZim = 10,
    ExportFormatCount = 11
};

struct ExportSettings
{
    // VRML flag word (vrmlMode).
    enum VrmlBits : int { VrmlSpheres = 0x1, VrmlBoxes = 0x2, VrmlNotVrml2 = 0x20, VrmlTurn90ByX = 0x40 };

    virtual ~ExportSettings() = default;

    int subsampleRows = 1;                  // keep every n-th row ("SubsampleX")
    int subsampleColumns = 1;               // keep every n-th column ("SubsampleY")
    bool useSelection = false;              // the selection instead of the full scan ("TakeSelection")
    int sliceDirection = 0;                 // 73: single slice across 1 XY, 2 YZ, 3 ZX, -1 custom; 0 none
    String customPlanePath;                 // 76: object path of the custom plane
    bool sliceWithTomograph = false;        // 79
    bool tomographExportHeight = false;     // 83
    double tomographRasterSize = 0;         // 80
    int tomographMinHits = 0;               // 81
    int tomographMaxHits = 0;               // 82
    double sliceBottom = 0;                 // 75
    double sliceTop = 0;                    // 74
    double minDistance = 0;                 // 77
    double maxDistance = 0;                 // 78
    bool adaptive = false;                  // "ExportAdaptive"
    double adaptionFactor = 1.0;            // "ExportAdaptionFactor"
    int exportLengthUnit = 0;               // 117: 0 m, 1 cm, 2 mm, 3 yd, 4 ft, 5 in
    bool igesSpheres = false;               // "ExportSpheres"
    int igesColorMode = 0;                  // "ExportColors": 0 IGES default, 1 point colour, 2 scan specific
    int igesLevelMode = 0;                  // "ExportLevelingMode": 0 IGES default, 1 scan specific
    int vrmlMode = 0;                       // "ExportVRMLMode": VrmlBits
    String igesAuthor;
    String igesOrganization;
    String igesPart;
    bool xyzIncludeRowCol = false;
    bool xyzRawReflections = false;
    int format = 0;                         // "ExportFormat": ExportFormat
    String fileName;                        // "ExportFileName"
    bool separateFiles = false;             // one file per scan
    bool slicesByPlanes = false;
    double sliceThickness = 0.01;
    double maxSliceRadius = 1.0;
    std::vector<ExportSlice> slices;
    float podCompressionAccuracy = 0.001f;
    float podNormalGeneration = 0.0f;       // -1 sharpest .. 1 smoothest
    int podFilterStrategy = 0;              // 0 none, 1 random pick, 2 averaging, 3 centre most
    float podFilterAccuracy = 0.01f;

    // Back to the defaults for every field the export dialog defines; the
    // tomograph values, the adaptive pair and the export length unit stay.
    virtual void resetDlgDefinedSettings();

    // The record as named texts (field name -> value) for the export
    // action: integers and numbers as decimal text, flags "1"/"0", each
    // slice as "slice<i>" = "path;ox;oy;oz;nx;ny;nz;thickness;radius".
    virtual std::map<String, String> toStringMap() const;
    // The reverse, keys compared ignoring case: fields whose key is absent
    // keep their value; a value that does not read as its type is left out
    // and its key added to `bad` when given.
    virtual void fromStringMap(const std::map<String, String> &m, std::vector<String> *bad = nullptr);

    bool operator==(const ExportSettings &) const = default;
};

// An object export: the export record with the object options.
struct ExportObjectsSettings : ExportSettings
{
    bool unboundedPlanes = false;
    bool exportObjectNames = true;
    int objectLevel = 2;

    void resetDlgDefinedSettings() override;
    std::map<String, String> toStringMap() const override;
    void fromStringMap(const std::map<String, String> &m, std::vector<String> *bad = nullptr) override;

    bool operator==(const ExportObjectsSettings &) const = default;
};

} // namespace Zyv4m8p0i23502t0
