// Tasks: results in child field 1 under the result name, permanent inputs,
// and a task run by a task manager reading its inputs' results.
#include <zylib/exec/JobManager.h>
#include <zylib/exec/Task.h>

#include <gtest/gtest.h>

using namespace Zy;

TEST(ZyLibTask, ResultTextsAndInputs)
{
    SmartPtr<TaskStringInput> in(new TaskStringInput);
    in->init(0, nullptr);
    EXPECT_FALSE(in->hasResult());
    // The call answers with the job it was given, and with null for a null job, as the last check
    // of this block shows.
    EXPECT_EQ(setJobResultText(in.get(), String(u"first")), in.get());
    EXPECT_EQ(in->getResultText().toQString(), QStringLiteral("first"));
    setJobResultText(in.get(), String(u"second")); // the existing result takes the text
    EXPECT_EQ(in->getResultText().toQString(), QStringLiteral("second"));
    // A null text takes the result away altogether, which hasResult() can tell from an empty text;
    // a pointer to a string puts a new result in place.
    replaceJobResult(in.get(), nullptr);
    EXPECT_FALSE(in->hasResult());
    const String again(u"again");
    replaceJobResult(in.get(), &again);
    EXPECT_EQ(in->getResultText().toQString(), QStringLiteral("again"));
    EXPECT_EQ(setJobResultText(nullptr, String(u"x")), nullptr);

    SmartPtr<TaskBase> task(new TaskBase);
    task->init(0, nullptr);
    in->setName(String(u"Input1"));
    task->setPermanentInput(String(u"Input1_String"), in.get());
    task->setPermanentInput(String(u"Barrier"), new TaskBarrier);
    EXPECT_EQ(task->getPermanentInput(String(u"Input1_String")), in.get());
    EXPECT_EQ(task->getPermanentInput(String(u"Missing")), nullptr);

    JobManager tasks(String(u"tasks"));
    ASSERT_TRUE(tasks.accept(task.get()));
    ASSERT_TRUE(task->waitComplete(std::chrono::seconds(10)));
    EXPECT_EQ(task->getState(), Job::Finished);
    // Each input appears as its name, a colon and its result text, joined by semicolons. Barrier
    // comes first although it was set second, and its text is empty because it has no result.
    EXPECT_EQ(task->getStatusText().toQString(), QStringLiteral("Barrier: ; Input1_String: again"));
}
