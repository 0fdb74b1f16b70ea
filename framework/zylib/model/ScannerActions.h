#pragma once
// The parameter keys of the actions addressed to the scanner. A raiser
// writes the action's key (AttrStrings) into attribute 1 of the current
// scanner parameters with an InfoStringMap of these keys attached to the
// write; results come back on attribute 2 of the same parameters. Values are
// texts: numbers in decimal, flags "0"/"1" (or "true"/"false").
#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

// AttrStrings::ScanPluginImportCalib: load compensation data from a file.
struct ActionScanPluginImportCalib {
    static String filename() { return String(u"filename"); }
};
// AttrStrings::ScanPluginExportCalib: save the compensation data in use.
struct ActionScanPluginExportCalib {
    static String filename() { return String(u"filename"); }
};
// AttrStrings::ScanPluginImportScannerParam: read parameters from a text
// (".txt") or scan file and send them with these use flags.
struct ActionScanPluginImportScannerParam {
    static String filename() { return String(u"filename"); }
    static String useSensorField() { return String(u"useSensorField"); }
    static String usePcField() { return String(u"usePcField"); }
    static String useBasisField() { return String(u"useBasisField"); }
    static String useMirrorField() { return String(u"useMirrorField"); }
    static String useStatusBlocks() { return String(u"useStatusBlocks"); }
    static String useMainField() { return String(u"useMainField"); }
};
// AttrStrings::ScanPluginExportScannerParam: write the parameters to a text file.
struct ActionScanPluginExportScannerParam {
    static String filename() { return String(u"filename"); }
};
// AttrStrings::ScanPluginRequestModuleParam: ask one module for its
// parameters and write those differing from the defaults to `filename`
// (slotID default -1, timeOut in seconds default 30).
struct ActionScanPluginRequestModuleParam {
    static String filename() { return String(u"filename"); }
    static String moduleID() { return String(u"moduleID"); }
    static String slotID() { return String(u"slotID"); }
    static String timeOut() { return String(u"timeOut"); }
};
// AttrStrings::PortCtrl: a command to one of the scanner's ports; the port's
// answer is the result (timeOut in seconds, default 5).
struct ActionPortCtrl {
    static String portNo() { return String(u"portNo"); }
    static String portCommand() { return String(u"portCommand"); }
    static String expectedReply() { return String(u"expectedReply"); }
    static String timeOut() { return String(u"timeOut"); }
};
// AttrStrings::RawDataScanning: switch the raw data stream on with these modes.
struct ActionRawDataScanning {
    static String lineSyncMode() { return String(u"lineSyncMode"); }
    static String referenceMode() { return String(u"referenceMode"); }
    static String motorMode() { return String(u"motorMode"); }
    static String filterMode() { return String(u"filterMode"); }
};
// AttrStrings::SaveRawDataScanLines: record raw scan lines into a text file;
// the result is finishedRecord or abortedRecord.
struct ActionSaveRawDataScanLines {
    static String filePath() { return String(u"filePath"); }
    static String numScanLines() { return String(u"numScanLines"); }
    static String finishedRecord() { return String(u"RawScanLinesFinished"); }
    static String abortedRecord() { return String(u"RawScanLinesAborted"); }
};
// AttrStrings::InstallScannerSetup: install a firmware package.
struct ActionInstallScannerSetup {
    static String filePath() { return String(u"filePath"); }
};
// AttrStrings::SetRawDataScanningModes.
struct ActionSetRawDataScanningModes {
    static String referenceMode() { return String(u"referenceMode"); }
};
// AttrStrings::SendChannelCommand: one command text sent unchanged.
struct ActionSendChannelCommand {
    static String command() { return String(u"command"); }
};

} // namespace Zyv4m8p0i23502t0
