#pragma once
// Process-wide options of the registration functions that the options
// dialog's "Matching" page lets the user set: the near-target correspondence
// search with the scan placement, and the colouring of scan points from
// pictures. (Plane expansion and sphere matching keep theirs with their fits:
// PlaneFit::settings, SphereFit::settings.)

namespace Zyv4m8p0i23502t0 {

// The correspondence search and scan placement.
struct PlaceScanSettings {
    // Targets of two systems closer than this (metres) correspond; > 0.
    double searchRadius = 0.1;
    // The placement options handed to the place-scan action.
    bool placeClusterInternal = true;
    bool placeClusterToOutside = false;
    static PlaceScanSettings &the();
};

// Colouring scan points from pictures.
struct ColorizeSettings {
    // Points farther from the picture's camera (metres) stay uncoloured;
    // 0: no limit.
    double maxDistance = 0.0;
    static ColorizeSettings &the();
};

} // namespace Zyv4m8p0i23502t0
