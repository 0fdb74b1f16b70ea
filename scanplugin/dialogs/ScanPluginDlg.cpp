/*
 * Fetches the resource module and the application interface anew on each call, so neither function
 * keeps state or needs a dialog.
 */
#include "ScanPluginDlg.h"

#include <Common/ZyScanAppInterf_common.h>

#include <zybase/Module.h>

namespace Zyv4m8p0i23502t0 {

String ScanPluginDlg::text(unsigned id)
{
    return String::fromResource(id, getResourceModule());
}

ChannelContainer *ScanPluginDlg::channels()
{
    ScanAppInterf *app = ScanAppInterf::the();
    return app ? app->operationChannels() : nullptr;
}

} // namespace Zyv4m8p0i23502t0
