#pragma once
// Watches the action attribute of the current scanner parameters: framework
// actions addressed to the scanner arrive there. The actions themselves are
// carried out by the scanner operations; until those exist an action is
// acknowledged as not done.
#include <zylib/model/Observer.h>

namespace Zyv4m8p0i23502t0 {

class ScannerCtrlObserver : public Observer {
    ZYLIB_CLASS(ScannerCtrlObserver)
public:
    int changedNotify(Observer *changed, Observer *source) override;
    int actionsSeen() const { return m_actions; }

private:
    int m_actions = 0;
};

} // namespace Zyv4m8p0i23502t0
