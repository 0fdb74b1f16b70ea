// The real program with both real plug-ins in its Plugins folder checks its
// own look: every toolbar button of every mode has a picture of its own.
#include "InstalledProgram.h"

#include <gtest/gtest.h>

TEST(ZyPlovaLook, EveryToolbarButtonWithBothPluginsHasAPictureOfItsOwn)
{
    zytest::CheckRun run;
    ASSERT_NO_FATAL_FAILURE(zytest::runCheckWithBothPlugins("look", run));
    const QString &out = run.out;
    EXPECT_EQ(run.status, QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(run.code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS look")) << out.toStdString();
    // The plug-ins' toolbars were among those looked at.
    EXPECT_TRUE(out.contains("ToolBar#Scanning")) << out.toStdString();
    EXPECT_TRUE(out.contains("ToolBarSendToHarvo")) << out.toStdString();
}
