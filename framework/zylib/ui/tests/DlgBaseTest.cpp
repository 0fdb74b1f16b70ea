// The dialog and page bases: forms from a module's resources, modeless life
// without an owner, the button contract, blocked dialogs, notices from other
// threads, data exchange that refuses bad text, pages made when first shown,
// and a plug-in's dialog opened by its class name.
#include <zybase/Module.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/FormLoader.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PropBase.h>
#include <zylib/ui/SpinButton.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

// The fixtures take their forms from this module. A form is looked up by the template's name in
// capitals, so DlgFixture leads to DLGFIXTURE.
ZY_DEFINE_RESOURCE_MODULE("zylib_ui_tests", ":/uitest")

using namespace Zy;

namespace {

// Counts what the framework calls.
class DlgFixture : public DlgBase
{
    ZYLIB_CLASS(DlgFixture)
public:
    DlgFixture(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int size = 100)
        : DlgBase(parent, tmpl, module, size)
    {
    }
    // Uses the class's own name as the template name, which ties the default fixture to the form
    // of the same name.
    DlgFixture() : DlgFixture(nullptr, DlgTemplate{Class()->getName(), 0}, getResourceModule()) {}

    int setValuesRuns = 0, getValuesRuns = 0, initRuns = 0;
    bool onSetAnswer = false, onGetAnswer = false;
    int count = 5;
    String text;
    std::vector<ThreadId> noticeThreads;

    // Called on another thread, it leaves the notice to the base, which has it delivered again on
    // the main thread. Only that second call is recorded, so noticeThreads holds deliveries and
    // not the original calls.
    int changedNotify(Observer *changed, Observer *source) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return DlgBase::changedNotify(changed, source);
        noticeThreads.push_back(getCurrentThreadId());
        return Done;
    }

protected:
    bool OnInitDialog() override
    {
        DlgBase::OnInitDialog();
        ++initRuns;
        return true;
    }
    // These answers decide whether a button press counts as handled: true makes the base skip
    // setValues or getValues, false lets it run them.
    bool onSet() override { return onSetAnswer; }
    bool onGet() override { return onGetAnswer; }
    void setValues() override
    {
        ++setValuesRuns;
        DlgBase::setValues();
    }
    void getValues() override
    {
        ++getValuesRuns;
        DlgBase::getValues();
    }
    // One binding serves both directions: the control's text goes into count when values are
    // taken, and count goes into the control when they are shown.
    void DoDataExchange(DataExchange &dx) override { dx.integer(1001, count); }
};

class PageFixture : public PropBase
{
    ZYLIB_CLASS(PageFixture)
public:
    PageFixture(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module) : PropBase(sheet, tmpl, module) {}
    String text{u"kept"};
    int inits = 0;

protected:
    // Runs each time the page gets a window. UpdateData(false) copies the member into the new
    // controls, which is how the text survives the loss of an earlier window.
    bool OnInitDialog() override
    {
        ++inits;
        UpdateData(false);
        return true;
    }
    void DoDataExchange(DataExchange &dx) override { dx.text(2001, text); }
};

// Answers every message box with OK and keeps the texts.
struct BoxRecorder
{
    // The responder is process-wide and captures this object, so the previous one is put back in
    // the destructor; otherwise a later box would call into a dead recorder. Answering at once
    // also keeps a box from waiting for a user during the test.
    BoxRecorder()
    {
        old = setMessageBoxResponder([this](const String &text, const String &, unsigned) {
            texts.push_back(text.toQString());
            return int(IDOK);
        });
    }
    ~BoxRecorder() { setMessageBoxResponder(old); }
    MessageBoxResponder old;
    QStringList texts;
};

} // namespace

// Registered as abstract, so the class has a name and a base for isDerivedFrom, but createByName
// gives null for it.
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgFixture, DlgBase, u"DlgFixture")
ZY_IMPLEMENT_ABSTRACT_CLASS(PageFixture, PropBase, u"PageFixture")

TEST(DlgBase, BuildsItsFormFromTheModuleByClassName)
{
    SmartPtr<DlgFixture> dlg = new DlgFixture;
    EXPECT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("DLGFIXTURE"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Fixture"));
    ASSERT_NE(dlg->item<QLineEdit>(1001), nullptr);
    ASSERT_NE(dlg->item<SpinButton>(1002), nullptr);
    EXPECT_TRUE(dlg->item<QPushButton>(1)->isDefault());
    // The form's pixels converted for the dialog's font.
    EXPECT_EQ(dlg->size(), FormLoader::toPixels(QRect(0, 0, 300, 160), FormLoader::scaleFor(dlg->font())).size());
    // The form and its controls exist right after construction, yet the window counts as created
    // only later, when the dialog is shown.
    EXPECT_FALSE(dlg->isWindowCreated());
    // Radios of one button group are exclusive.
    dlg->item<QRadioButton>(1004)->setChecked(true);
    dlg->item<QRadioButton>(1005)->setChecked(true);
    EXPECT_FALSE(dlg->item<QRadioButton>(1004)->isChecked());

    // The size value scales the form; class records create nothing.
    SmartPtr<DlgFixture> big = new DlgFixture(nullptr, DlgTemplate{String(u"DlgFixture"), 0}, getResourceModule(), 200);
    const FormLoader::Scale twice = FormLoader::scaleFor(big->font(), 200);
    EXPECT_EQ(big->size(), FormLoader::toPixels(QRect(0, 0, 300, 160), twice).size());
    EXPECT_EQ(big->control(1001)->geometry(), FormLoader::toPixels(QRect(10, 10, 100, 24), twice));
    // Size 200 means 200 percent, so the factor is twice that of the default 100; the small
    // tolerance allows for floating-point rounding.
    EXPECT_NEAR(twice.x, 2 * FormLoader::scaleFor(big->font()).x, 1e-9);
    EXPECT_EQ(ZyClass::createByName(String(u"DlgFixture")), nullptr);
    EXPECT_TRUE(DlgFixture::Class()->isDerivedFrom(DlgBase::Class()));
    EXPECT_TRUE(PageFixture::Class()->isDerivedFrom(PropBase::Class()));
}

TEST(DlgBase, RefusesFormsItCannotBuildWithAClearReason)
{
    struct Row { const char *name; const char *reason; } rows[] = {
        {"DlgBroken", "QTreeView"},     // a widget class the loader does not build
        {"DlgMissing", "DLGMISSING.ui"}, // no such form in the module
    };
    for (const Row &r : rows) {
        SmartPtr<DlgFixture> dlg = new DlgFixture(nullptr, DlgTemplate{String(r.name), 0}, getResourceModule());
        EXPECT_TRUE(dlg->formError().contains(QLatin1String(r.reason))) << dlg->formError().toStdString();
        // After a failed load no control can be found, so callers have to check formError before
        // they use one.
        EXPECT_EQ(dlg->control(3001), nullptr);
    }
    QWidget w;
    QString error;
    // The markup breaks off inside a tag. The load must report an error and leave the target
    // widget without children, not half filled.
    EXPECT_FALSE(FormLoader::load("<ui><widget class=\"QWidget\"><widget", &w, 100, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(w.children().isEmpty());
}

// A list box of a form: its items, sorted when the form asks for it.
TEST(DlgBase, FormListsKeepTheirItemsAndSortWhenAsked)
{
    // The form lists gamma, alpha, beta. With sorting on they come out alphabetically; with it off
    // the form's order stays.
    const struct
    {
        const char *sorting;
        QStringList shown;
    } rows[] = {
        {"true", {"alpha", "beta", "gamma"}},
        {"false", {"gamma", "alpha", "beta"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.sorting);
        const QByteArray form = QByteArray(R"(<ui version="4.0"><widget class="QWidget" name="F">
  <widget class="QListWidget" name="8360">
   <property name="geometry"><rect><x>7</x><y>17</y><width>173</width><height>78</height></rect></property>
   <property name="sortingEnabled"><bool>)") + r.sorting + R"(</bool></property>
   <item><property name="text"><string>gamma</string></property></item>
   <item><property name="text"><string>alpha</string></property></item>
   <item><property name="text"><string>beta</string></property></item>
  </widget></widget></ui>)";
        QWidget w;
        QString error;
        ASSERT_TRUE(FormLoader::load(form, &w, 100, &error)) << error.toStdString();
        auto *list = w.findChild<QListWidget *>(QStringLiteral("8360"));
        ASSERT_NE(list, nullptr);
        // Geometry is scaled by the font of the target widget even when that is a plain QWidget
        // and no dialog.
        EXPECT_EQ(list->geometry(), FormLoader::toPixels(QRect(7, 17, 173, 78), FormLoader::scaleFor(w.font())));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        EXPECT_EQ(shown, r.shown);
    }
}

TEST(DlgBase, UnreferencedModelessDialogLivesUntilClosed)
{
    // QPointer only watches and holds no reference. While the dialog is open, the instances list
    // is what keeps it alive.
    QPointer<DlgFixture> dlg = new DlgFixture;
    ASSERT_TRUE(dlg->showWindow(DlgBase::SW_SHOW));
    EXPECT_EQ(dlg->initRuns, 1);
    EXPECT_EQ(DlgBase::instances().size(), 1u);
    // Turning the event loop would carry out a deletion wrongly queued by showWindow, so the null
    // check after it means something.
    QApplication::processEvents();
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible());

    // Button 2 is Cancel. The dialog leaves the instances list during the click, but the object
    // itself may go later from the event loop, hence the wait of up to five seconds.
    QTest::mouseClick(dlg->item<QPushButton>(2), Qt::LeftButton);
    EXPECT_TRUE(DlgBase::instances().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 5000));
}

TEST(DlgBase, ButtonContract)
{
    SmartPtr<DlgFixture> dlg = new DlgFixture;
    ASSERT_TRUE(dlg->showWindow());
    auto click = [&](int id) { QTest::mouseClick(dlg->item<QPushButton>(id), Qt::LeftButton); };

    click(12321); // Apply twice: setValues twice
    click(12321);
    EXPECT_EQ(dlg->setValuesRuns, 2);
    dlg->onSetAnswer = true; // Set handled by the dialog: no setValues
    click(12330);
    EXPECT_EQ(dlg->setValuesRuns, 2);
    dlg->onSetAnswer = false;
    click(12330);
    EXPECT_EQ(dlg->setValuesRuns, 3);

    // Showing the dialog may already have run getValues, so the Get clicks are counted from here
    // and not from zero.
    const int gets = dlg->getValuesRuns;
    click(12331);
    EXPECT_EQ(dlg->getValuesRuns, gets + 1);
    dlg->onGetAnswer = true;
    click(12331);
    EXPECT_EQ(dlg->getValuesRuns, gets + 1);

    // Set takes the controls into the members; Get shows them again.
    dlg->item<QLineEdit>(1001)->setText(QStringLiteral(" 42 "));
    // The text is " 42 " with blanks on both sides; the exchange ignores them and stores 42.
    click(12321);
    EXPECT_EQ(dlg->count, 42);

    dlg->setWaitCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The override cursor belongs to the whole application. Closing the dialog while it waits and
    // then switching the wait off must leave no override behind, and the second call must not
    // upset the count.
    dlg->closeDialog();
    dlg->setWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DlgBase, ModalRunOkTakesValuesAndBadTextKeepsItOpen)
{
    BoxRecorder boxes;
    SmartPtr<DlgFixture> dlg = new DlgFixture;
    int step = 0;
    // Drives the real modal loop: first a text that is not a number (the
    // user is told, the dialog stays), then a good one.
    QTimer driver;
    // DoModal blocks, so the clicks have to come from a timer that fires inside its event loop.
    // Until the dialog is visible the ticks do nothing; after that each tick performs one step.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!dlg->isVisible())
            return;
        if (step == 0) {
            dlg->item<QLineEdit>(1001)->setText(QStringLiteral("12abc"));
            // Button 1 is OK. The refusal raises a message box, which the recorder answers within
            // this click, so the next tick finds the dialog still open.
            QTest::mouseClick(dlg->item<QPushButton>(1), Qt::LeftButton);
            step = 1;
        } else if (step == 1) {
            EXPECT_TRUE(dlg->isVisible());
            // The leading digits of "12abc" are not taken as 12: the refused exchange leaves count
            // at its initial 5.
            EXPECT_EQ(dlg->count, 5);
            dlg->item<QLineEdit>(1001)->setText(QStringLiteral("7"));
            QTest::mouseClick(dlg->item<QPushButton>(1), Qt::LeftButton);
            step = 2;
        }
    });
    driver.start(10);
    // The modal result is the id of the closing button, 1 for OK. It comes back only after the
    // second click, since the first one was refused.
    EXPECT_EQ(dlg->DoModal(), 1);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(dlg->count, 7);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QLatin1String("integer")));
    EXPECT_TRUE(DlgBase::instances().empty()); // modal runs are not kept
}

TEST(DlgBase, BlockedDialogsAreNotShown)
{
    SmartPtr<DlgFixture> dlg = new DlgFixture;
    // The block holds for as long as this object lives. A blocked DoModal returns 2, the same as
    // Cancel, without entering a loop, so callers take it as a dialog that was called off.
    DlgBaseBlock block;
    EXPECT_EQ(dlg->DoModal(), 2);
    EXPECT_FALSE(dlg->showWindow());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(DlgBase::instances().empty());
    EXPECT_EQ(openModelessDialog<DlgFixture>(getResourceModule()), nullptr);
}

TEST(DlgBase, NoticesFromOtherThreadsArriveOnTheUserInterfaceThread)
{
    // Must come first: changedNotify compares the calling thread with the recorded main thread,
    // and this test's thread has to be that one.
    MainThreadIdContainer::setMainThreadToCurrent();
    SmartPtr<DlgFixture> dlg = new DlgFixture;
    SmartPtr<Observer> subject = new Observer;
    // Joining first means the notice has surely been handed over. The list is still empty because
    // no event loop has run since, which shows the delivery is queued and not made on the worker.
    std::thread([&] { dlg->changedNotify(subject.get(), nullptr); }).join();
    EXPECT_TRUE(dlg->noticeThreads.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->noticeThreads.empty(); }, 5000));
    EXPECT_EQ(dlg->noticeThreads[0], MainThreadIdContainer::getMainThreadID());
    dlg->changedNotify(subject.get(), nullptr); // on the UI thread: at once
    EXPECT_EQ(dlg->noticeThreads.size(), 2u);
}

TEST(PropBase, PageWindowIsMadeWhenFirstShownAndValuesOutliveIt)
{
    QWidget host;
    PropertySheet sheet(String(u"Sheet"), &host);
    // The template name differs from the class name PageFixture, and both pages share this one
    // form; the name in the template decides which form is loaded.
    const DlgTemplate tmpl{String(u"DlgFixturePage"), 0};
    PageFixture first(&sheet, tmpl, getResourceModule());
    PageFixture second(&sheet, tmpl, getResourceModule());
    // The caption comes from the form and is known before the page has a window, so the sheet can
    // label its tab early.
    EXPECT_EQ(first.getCaption().toQString(), QStringLiteral("Fixture Page"));
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    EXPECT_TRUE(first.UpdateData(true)); // no window: nothing happens
    EXPECT_EQ(first.text.toQString(), QStringLiteral("kept"));

    // Creating the sheet makes a window for the first page only, as that one is shown; the second
    // gets its window when its tab is selected below.
    ASSERT_TRUE(sheet.Create(&host));
    host.show();
    EXPECT_TRUE(first.hasWindow());
    EXPECT_FALSE(second.hasWindow());
    EXPECT_EQ(first.item<QLineEdit>(2001)->text(), QStringLiteral("kept"));
    sheet.tabWidget()->setCurrentIndex(1);
    EXPECT_TRUE(second.hasWindow());
    EXPECT_EQ(second.inits, 1);

    first.item<QLineEdit>(2001)->setText(QStringLiteral("typed"));
    // Takes "typed" into the member before the window goes. Without this step the text would be
    // lost with the control, and the next window would show "kept".
    EXPECT_TRUE(first.UpdateData(true));
    sheet.DestroyWindow();
    EXPECT_FALSE(first.hasWindow());
    ASSERT_TRUE(sheet.Create(&host));
    EXPECT_EQ(first.item<QLineEdit>(2001)->text(), QStringLiteral("typed"));
    EXPECT_EQ(first.inits, 2);
    // Removing a page takes away its tab and its window, but the page object belongs to the test
    // and stays valid.
    sheet.RemovePage(&second);
    EXPECT_EQ(sheet.tabWidget()->count(), 1);
    EXPECT_FALSE(second.hasWindow());
}

TEST(DlgBase, PluginDialogOpensByClassNameUnlessBlocked)
{
    QMainWindow main;
    AppObject app(u"UiTest");
    Models *models = Models::instance();
    // Models is shared by the whole process and app lives on this stack, so the earlier interface
    // is kept and put back at the end; otherwise a dangling pointer would remain.
    AppInterface *before = models->getAppInterface();
    models->setAppInterface(&app);
    app.setMainWnd(&main);

    // The directory comes from an environment variable, so the test fails at load when
    // ZY_TEST_LIB_DIR is not set to the place of the built plug-in.
    QLibrary plugin(QString::fromLocal8Bit(qgetenv("ZY_TEST_LIB_DIR")) +
                    QStringLiteral("/dialog-plugin/libFixtureDialogPlugin.so"));
    ASSERT_TRUE(plugin.load()) << plugin.errorString().toStdString();
    using Open = QDialog *(*)();
    // The symbol is looked up by its plain name and cast unchecked, so this signature has to match
    // the plug-in's function exactly.
    auto open = reinterpret_cast<Open>(plugin.resolve("fixtureOpenDialog"));
    ASSERT_NE(open, nullptr);
    {
        // The inner scope ends the block before the second open, which has to succeed.
        DlgBaseBlock block;
        EXPECT_EQ(open(), nullptr);
    }
    QPointer<QDialog> dlg = open();
    ASSERT_FALSE(dlg.isNull());
    EXPECT_EQ(dlg->objectName(), QStringLiteral("DLGPLUGINFIXTURE"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Plug-in Fixture"));
    EXPECT_NE(dlg->findChild<QLineEdit *>(QStringLiteral("2001")), nullptr); // the plug-in's own form
    // The plug-in passes no parent through this call; the dialog ends up under the main window
    // that was set on the application object.
    EXPECT_EQ(dlg->parentWidget(), &main);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(DlgBase::instances().size(), 1u);
    DlgBase::instances().front()->closeDialog();
    // Wait for the deletion here, while the main window that parents the dialog still exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 5000));
    models->setAppInterface(before);
}
