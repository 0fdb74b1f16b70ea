#pragma once
// Kinds of files the framework can open or import, found from the path.
#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

namespace ModelFormat {
enum : int {
    Unknown = 0,
    Scan = 1,            // .kvs, .zyscan: our scan file
    Vrml = 2,            // .wrl, .wrl.gz
    Image = 3,           // .bmp, .jpg, .jpeg, .png: a picture
    SurveyedPoints = 4,  // .cor (and .?or), .csv
    Zyc = 5,             // .zyc
    Ptx = 6,             // .ptx
    Workspace = 7,       // .kvw
    Ptz = 8,             // .ptz
    Xyz = 9,             // .xyz
    OldWorkspace = 10,   // .zywsp, .zymod: workspaces under their older names
    ScanFolder = 11,     // a folder "*.kvs" holding a ".classid" file
    Pts = 12,            // .pts
};
}

// The format of path by its extension (a folder by its ".classid" file);
// case is ignored.
int lookupModelFormat(const String &path);

} // namespace Zyv4m8p0i23502t0
