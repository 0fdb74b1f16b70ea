#pragma once
// The scan interface with its records and settings, as a loaded plug-in has
// it, for the plug-in's fuzz targets. Settings go to a private folder and the
// channels are never started: nothing reaches the network. Made once per
// process and kept to its end.
#include <Common/ScanAppChannelHost.h>
#include <Common/ZyScanAppInterf_common.h>

#include <zybase/Log.h>
#include <zylib/model/Models.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace fuzzplugin {

namespace Zy = Zyv4m8p0i23502t0;

struct Plugin {
    Plugin()
    {
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsDir.path()));
        // the default scan folder ($HOME/scans) is private too: no scan lands in the user's
        qputenv("HOME", QFile::encodeName(settingsDir.path()));
        // and so is the temporary folder (camera pictures without a workspace)
        qputenv("TMPDIR", QFile::encodeName(settingsDir.path()));
        Zy::Log::setLevel(0);
        Zy::Models::instance()->newContext(Zy::String(u"fuzz"), true);
        app = new Zy::ScanAppInterf;
        app->init(true);
    }
    QTemporaryDir settingsDir;
    Zy::ScanAppInterf *app = nullptr;
    Zy::ScanAppChannelHost host;

    static Plugin &the()
    {
        static Plugin *p = new Plugin;
        return *p;
    }
};

} // namespace fuzzplugin
