// The file prompt: filters, the default extension, the filter index both
// ways, responders, and unattended runs that never show a dialog.
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/PromptFilename.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace Zy;

// One prompt object serves all the cases, so each case starts from the filter index and file name
// the case before it left.
TEST(PromptFilename, FiltersAndAnswers)
{
    PromptFilename p(String(u"Save Workspace"), String(u"demo"), PromptFilename::Save);
    // The lines are read in pairs, label then pattern. These five lines give two filters, and the
    // last label, having no pattern, is dropped.
    p.setFilter(String(u"Workspaces (*.kvw)\n*.kvw\nAll Files (*.*)\n*.*\nDangling"));
    const auto f = p.filters();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].first.toQString(), QStringLiteral("All Files (*.*)"));
    EXPECT_EQ(f[0].second.toQString(), QStringLiteral("*.kvw"));
    p.setDefaultExtension(String(u"kvw"));
    // Filter indexes count from 1, so this preselects "All Files (*.*)".
    p.setFilterIndex(2);

    struct Case {
        QString answer;
        int filter;
        int result;
        QString path;
    } cases[] = {
        {"/tmp/a", 1, 1, "/tmp/a.kvw"},           // the default extension is added
        {"/tmp/b.xyz", 0, 1, "/tmp/b.xyz"},       // an extension stays
        {"", 0, 2, ""},                           // no answer is a cancel
    };
    for (const Case &c : cases) {
        int seenFilter = 0;
        // The responder stands in for the dialog. It captures this pass's locals by reference, so
        // the previous one has to be put back before the pass ends.
        auto old = PromptFilename::setPromptResponder([&](PromptFilename &prompt) {
            seenFilter = prompt.getFilterIndex();
            if (c.answer.isEmpty())
                return 2;
            // A filter of 0 leaves the index as it is: the first case sets it to 1, the second
            // passes 0, and it is still 1 after the loop.
            prompt.setAnswer({String(c.answer)}, c.filter);
            return 1;
        });
        EXPECT_EQ(p.prompt(), c.result) << c.answer.toStdString();
        // After the cancel the name is empty; "/tmp/b.xyz" from the case before must not show
        // through.
        EXPECT_EQ(p.getFileName().toQString(), c.path);
        EXPECT_GE(seenFilter, 1);
        PromptFilename::setPromptResponder(old);
    }
    EXPECT_EQ(p.getFilterIndex(), 1); // the chosen filter comes back
}

TEST(PromptFilename, UnattendedRunsAnswerFromTheEnvironment)
{
    PromptFilename p(String(u"Open"), String(), PromptFilename::Open);
    {
        DlgBaseBlock block;
        EXPECT_EQ(p.prompt(), 2);
    }
    // The automatic reply alone still ends in a cancel, even with the value "1", because there is
    // no file name to return.
    setenv("ZY_MESSAGEBOX_AUTOREPLY", "1", 1);
    EXPECT_EQ(p.prompt(), 2);
    setenv("ZY_PROMPTFILENAME_REPLY", "/srv/data/scan 1.kvs", 1);
    EXPECT_EQ(p.prompt(), 1);
    EXPECT_EQ(p.getFileName().toQString(), QStringLiteral("/srv/data/scan 1.kvs"));
    // The environment belongs to the whole process, so a variable left set would also answer the
    // prompts of later tests, which need the real dialog.
    unsetenv("ZY_PROMPTFILENAME_REPLY");
    unsetenv("ZY_MESSAGEBOX_AUTOREPLY");
}

// The real dialog: filled in and accepted the way a user does it.
TEST(PromptFilename, TheRealDialogAnswers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PromptFilename p(String(u"Save Workspace"), String(), PromptFilename::Save);
    p.setFilter(String(u"Workspaces (*.kvw)\n*.kvw\nAll Files\n*"));
    p.setDefaultExtension(String(u"kvw"));
    p.setPresetPath(String(dir.path()));
    bool seen = false;
    // Queued before prompt() because that call does not return until the dialog is closed; the
    // timer fires while the dialog is being served.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<QFileDialog *>(w); dlg && dlg->isVisible()) {
                seen = true;
                EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Save Workspace"));
                // The second label names no pattern, so the dialog's filter gets it appended in
                // brackets.
                EXPECT_EQ(dlg->nameFilters().value(1), QStringLiteral("All Files (*)"));
                dlg->selectFile(dir.filePath(QStringLiteral("plant")));
                // Called by name because QFileDialog declares accept() protected.
                QMetaObject::invokeMethod(dlg, "accept");
                return;
            }
    });
    ASSERT_EQ(p.prompt(), 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(p.getFileName().toQString(), dir.filePath(QStringLiteral("plant.kvw")));
}

// Another thread (a scanner channel asking for a scan folder) gets the real
// dialog on the user-interface thread and waits for the user's choice; a
// block of dialogs made meanwhile cancels its wait.
TEST(PromptFilename, AnotherThreadWaitsForTheDialogOfTheUserInterfaceThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block ? "blocked meanwhile" : "chosen");
        // 0 means still waiting, as prompt() answers 1 or 2 here. The result is stored before the
        // name is copied, so a nonzero result does not yet make `chosen` readable; only the join
        // does.
        std::atomic<int> result {0};
        String chosen;
        std::thread channel([&] {
            PromptFilename p(String(u"Scan Folder"), String(), PromptFilename::Folder);
            p.setPresetPath(String(dir.path()));
            result = p.prompt();
            chosen = p.getFileName();
        });
        // Lives outside the timer's callback so that the block lasts from one tick to the next.
        std::unique_ptr<DlgBaseBlock> blocked;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = qobject_cast<QFileDialog *>(w); dlg && dlg->isVisible()) {
                    // The first tick that finds the dialog makes the block. Later ticks leave the
                    // dialog open until the channel has its result, and only then reject it, so
                    // the 2 must come from the block and not from the rejection.
                    if (block) {
                        // the waiting thread gives up before the dialog is answered
                        if (!blocked)
                            blocked = std::make_unique<DlgBaseBlock>();
                        else if (result.load() != 0)
                            QMetaObject::invokeMethod(dlg, "reject");
                        return;
                    }
                    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Scan Folder"));
                    dlg->selectFile(dir.path());
                    QMetaObject::invokeMethod(dlg, "accept");
                }
        });
        user.start(20);
        QDeadlineTimer deadline(10000);
        // This thread has to keep serving events rather than go straight to the join, since the
        // channel's dialog and the timer both run here.
        while (result.load() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        channel.join();
        user.stop();
        blocked.reset();
        EXPECT_EQ(result.load(), block ? 2 : 1);
        if (!block) {
            EXPECT_EQ(chosen.toQString(), dir.path());
        }
    }
}
