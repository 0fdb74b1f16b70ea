#include "ScanTestSupport.h"

#include <dialogs/ScannerDialogs.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

using namespace scantest;
using Zy::AppSettings;
using Zy::ScanAppInterf;

namespace {
struct Fixture {
    PrivateSettings dir;
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    ScanAppInterf app{std::make_unique<RecordingChannels>(channels)};
    Fixture() { app.init(true); }
    ~Fixture() { app.exit(); }
    AppSettings &settings() { return *app.getSettings(); }
};
} // namespace

TEST(DlgSettings, ShowsTheSettingsAndOkWritesThemBackWithAReconnection)
{
    Fixture f;
    f.settings().setInt(AppSettings::TokScanMode, 4 | 8);
    DlgSettings dlg(f.app.getSettings(), nullptr);
    EXPECT_EQ(dlg.hostEdit()->text(), QStringLiteral("localhost"));
    EXPECT_EQ(dlg.portEdit()->value(), 8765);
    EXPECT_TRUE(dlg.autoConnectBox()->isChecked());
    EXPECT_EQ(dlg.maxScansEdit()->value(), 2);
    EXPECT_FALSE(dlg.viewScansBox()->isChecked());
    EXPECT_TRUE(dlg.adjustViewBox()->isChecked());

    f.channels->calls.clear();
    dlg.portEdit()->setValue(9001);
    dlg.maxScansEdit()->setValue(3);
    dlg.viewScansBox()->setChecked(true);
    dlg.adjustViewBox()->setChecked(false);
    dlg.accept();
    EXPECT_EQ(f.channels->calls, (std::vector<std::string>{"unconnect", "removeAll", "connect localhost:9001"}));
    EXPECT_EQ(f.settings().intValue(AppSettings::TokMaxScans), 3);
    EXPECT_EQ(f.settings().intValue(AppSettings::TokScanMode), 2 | 8) << "bits the dialog does not show stay";
    EXPECT_EQ(f.dir.key().queryKey(Zy::String(u"RemotePort")), Zy::String(u"9001"));
    EXPECT_EQ(f.dir.key().queryKey(Zy::String(u"MaxScans")), Zy::String(u"3"));
}

TEST(DlgSettings, ANewHostAndPortReconnectOnceToBoth)
{
    Fixture f;
    DlgSettings dlg(f.app.getSettings(), nullptr);
    f.channels->calls.clear();
    dlg.hostEdit()->setText(QStringLiteral("scanner.example"));
    dlg.portEdit()->setValue(9001);
    dlg.accept();
    EXPECT_EQ(f.channels->calls,
              (std::vector<std::string>{"unconnect", "removeAll", "connect scanner.example:9001"}));
    EXPECT_EQ(f.settings().textValue(AppSettings::TokRemoteHost), Zy::String(u"scanner.example"));
    EXPECT_EQ(f.settings().intValue(AppSettings::TokRemotePort), 9001);
}

TEST(DlgSettings, CancelChangesNothingAndOtherDialogsAreNotThereYet)
{
    Fixture f;
    {
        DlgSettings dlg(f.app.getSettings(), nullptr);
        dlg.hostEdit()->setText(QStringLiteral("elsewhere"));
        f.channels->calls.clear();
        dlg.reject();
    }
    EXPECT_TRUE(f.channels->calls.empty());
    EXPECT_EQ(f.settings().textValue(AppSettings::TokRemoteHost), Zy::String(u"localhost"));
    EXPECT_TRUE(f.app.dialogs().openSettings(nullptr));
    EXPECT_FALSE(f.app.dialogs().openShutdown(Zy::String(u"localhost"), nullptr));
}
