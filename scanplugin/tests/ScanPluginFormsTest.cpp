// The plug-in's forms (scanner settings, parameters, logs, network, port
// control) show every text whole at the default font and at a font half as
// large again.
#include <zybase/Module.h>
#include <zylib/ui/FormLoader.h>

#include <gtest/gtest.h>

#include <zytest/TextFit.h>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ScanPluginForms, EveryFormShowsItsTextsWhole)
{
    int seen = 0;
    const QStringList cut = zytest::formsWithCutTextsAtScales(
        Zy::getResourceModule()->resourcePrefix() + QStringLiteral("/dialogs"),
        [](const QByteArray &form, QWidget *w, QString *error) { return Zy::FormLoader::load(form, w, 100, error); },
        {1.0, 1.5}, &seen);
    EXPECT_GE(seen, 20);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}
