#pragma once
// The one table of attribute keys: the texts that action and notice
// attributes are set to (attribute 1 of an object: actions; attribute 2:
// notices and results). Raisers and reactions share the numbers.
#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

class AttrStrings {
public:
    // Well-known keys.
    enum Key {
        EndOfObject = 0,     // the object goes away
        CloseView = 6,
        OpenScan = 10,       // open a scan named at start-up
        Properties = 13,
        Open = 15,           // open an object from the tree
        ProjectSelector = 20,// fresh workspace in project-selector mode
        ScanFinished = 26,   // attribute 2 of a recorded scan: all its points are in
        FolderChanged = 31,  // refresh a file-system folder
        ChildrenChanged = 32,
        Select = 33,         // with a SelectionModeInfo
        LogFileSaved = 36,   // a reply listener saved the scanner's log file
        RawScanLine = 40,    // attribute 2 of a scanner channel: a new raw scan line
        ContextChanged = 42, // attribute 2 of Models: current context changed
        ContextRemoved = 43, // attribute 2 of Models: a context went away
        OpenObject = 50,     // open/activate an object (tasks)
        InclinometerCalib = 54, // scanner actions: attribute 1 of the scanner parameters
        ExportScanPoints = 63,
        PlaceScans = 71,     // attribute 1 of a registration folder: place its systems
        Import = 64,
        ScanPluginImportCalib = 84,
        ScanPluginExportCalib = 85,
        ScanPluginClearCalib = 86,
        ScanPluginImportScannerParam = 87,
        ScanPluginExportScannerParam = 88,
        ScanPluginRequestParam = 89,
        ScanPluginRequestModuleParam = 90, // also the reply: the module's parameters arrived
        PortCtrl = 96,
        TimeOut = 100,       // a reply listener heard nothing in time
        ScanPluginSendParam = 101,
        RawDataScanning = 104,
        RawDataScanningOff = 105,
        SaveRawDataScanLines = 106,
        InstallScannerSetup = 107,
        SetRawDataScanningModes = 108,
        AngleData = 109,     // the scanner's angles arrived
        ViewPointsChanged = 117,
        TrafoChanged = 146,  // attribute 2 of an object: its placement was changed
        CorrespondencesChanged = 147, // attribute 2 of the workspace root
        ForceCurrentCorrespondences = 149, // attribute 1 of a registration folder
        Closing = 150,       // attribute 2 of the workspace root: the program closes
        ResetSysBuffers = 151,
        SendChannelCommand = 152,
        MaxKey = 255
    };
    // The text of key `n` (0..MaxKey); empty for other numbers.
    static String key(int n);
    // The number of a key text (case-insensitive); -1 for any other text.
    static int token(const String &text);
};

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

// The class-name keys of the kinds of object the quick view identifies
// (application settings attribute 119 holds one of them).
class ClassNames {
public:
    enum Index { Sphere = 0, CircularFlatTarget = 1, Plane = 2, CheckerboardTarget = 3, Slab = 4, Count = 5 };
    // The key of index `n`; empty for other numbers.
    static String key(int n);
    // The index of a key (case-insensitive); -1 for any other text.
    static int token(const String &text);
};

} // namespace Zyv4m8p0i23502t0
