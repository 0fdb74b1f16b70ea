#pragma once
// The state of the scanner's five modules: a state value, five
// parameter-access words and a revision text per module. Filled by the
// scanner's module-status reply, read by the status lamps and dialogs.
#include <zylib/model/AttrTable.h>

#include <array>

namespace Zyv4m8p0i23502t0 {

class ScannerModuleStatus : public AttrRecord<ScannerModuleStatus> {
    ZYLIB_CLASS(ScannerModuleStatus)
public:
    enum Token { TokStatus = 1, TokParameterStatus = 3, TokRevision = 4, TokEnd = 5 };
    static constexpr int Modules = 5;
    static constexpr int Slots = 5;

    static const AttrDefinition attrDefs[];

    void init(int createType = 0, const AttrContainer *source = nullptr) override;

    // Reads answer 0, false or the nil text outside the lists.
    int getStatus(int module) const;
    // Sets the module's state to 0 (growing the list when short), counts the
    // change and notifies, also when the state was 0 already.
    void clearStatus(int module);
    bool hasParameterAccess(int module, int slot, int mask) const;
    String getRevision(int module) const;
    int getChangeCount(int module) const;

    static const IntList &emptyStatusList();
    static const TextList &emptyRevisionList();

private:
    std::array<int, Modules> m_changes {};
};

} // namespace Zyv4m8p0i23502t0
