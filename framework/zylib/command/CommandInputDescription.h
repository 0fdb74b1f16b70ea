#pragma once
// What input a command takes (input kinds, carried for the user interface,
// not interpreted here) and on which viewers (type, role) it may run.
#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct ViewerDescription {
    int type = 0;
    int role = 0; // 0: any role
};

class CommandInputDescription {
public:
    void addInputKind(int kind);
    bool hasInputKind(int kind) const;
    const std::vector<int> &getInputKinds() const { return m_kinds; }
    void allowViewer(ViewerDescription d) { m_allowed.push_back(d); }
    void disallowViewer(ViewerDescription d) { m_disallowed.push_back(d); }
    // Disallowed entries win; without allowed entries every viewer is allowed.
    bool isViewerAllowed(int type, int role) const;

private:
    std::vector<int> m_kinds;
    std::vector<ViewerDescription> m_allowed;
    std::vector<ViewerDescription> m_disallowed;
};

} // namespace Zyv4m8p0i23502t0
