#pragma once
// The requests the scan application interface sends to the connected scanner
// through the connector: parameters, module parameters, network profiles,
// raw-data transfers and the camera requests.
#include "ScanChannelHost.h"

#include <zylib/channel/ChannelConnector.h>

#include <optional>
#include <string>

struct DataTransferRequest {
    std::string path; // empty keeps each channel's own file
    int points = 30000;
    int rawWords = 50;
    int lines = 30000;
};

// The requests of the scan application interface (ScanAppInterf owns one and
// offers them as its own members); built over the channel host and connector.
class ScanAppRequests {
public:
    ScanAppRequests(ScanChannelHost &host, Zyv4m8p0i23502t0::ChannelConnector &connector)
        : m_host(host), m_connector(connector)
    {
    }

    bool requestParam();
    bool requestModuleParam(int module, int index);
    // parameters: nothing = the current ones; instruction: the use
    // instruction record (its attribute 9 allows the folder prompt).
    bool sendParameter(const std::optional<Zyv4m8p0i23502t0::ScannerParamText> &parameters,
                       const std::optional<Zyv4m8p0i23502t0::ScannerParamText> &instruction);
    // 0: folder present or no prompt allowed; 1: the user chose one; -1: cancelled.
    int ensureScanDirectory(const std::optional<Zyv4m8p0i23502t0::ScannerParamText> &parameters, bool mayPrompt);
    bool requestNetworkProfiles();
    bool sendNetworkProfiles(const std::optional<Zyv4m8p0i23502t0::NetworkProfilesText> &profiles);
    void startDataTransfer(const DataTransferRequest &request);

    bool requestDigitalCameraStatus();
    bool requestDigitalCameraPicture(bool on);
    bool writeDigitalCameraProperties(const std::string &properties);

    static constexpr int StorageToken = 22;   // scan folder of the parameters
    static constexpr int PromptToken = 9;     // instruction: folder prompt allowed
    // The use instruction of a parameter import: which parts of the set the
    // scanner takes, the query and reply flags and the file read.
    enum UseInstructionToken : int {
        UseSensorField = 1, UseBasisField = 2, UsePcField = 3, UseMirrorField = 4, UseStatusBlocks = 5,
        UseMainField = 6, QueryFlag = 7, RequestReplyFlag = 8, FilePathToken = 10
    };

private:
    bool refuse(int code);
    // The connected scanner's application version is below 3.1.
    bool isOlderScanner() const;
    std::optional<Zyv4m8p0i23502t0::VersionNum> remoteComm() const;

    ScanChannelHost &m_host;
    Zyv4m8p0i23502t0::ChannelConnector &m_connector;
};
