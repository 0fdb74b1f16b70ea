#include "ScannerCtrlObserver_common.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScannerCtrlObserver, Observer, u"ScannerCtrlObserver")

int ScannerCtrlObserver::changedNotify(Observer *changed, Observer *source)
{
    ++m_actions;
    Observer::changedNotify(changed, source);
    return NotDone;
}

} // namespace Zyv4m8p0i23502t0
