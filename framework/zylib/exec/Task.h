#pragma once
// Tasks: jobs of a model context's task manager made of named inputs. A
// JobObjectInOut keeps its permanent inputs by name and its result in child
// field 1 (an attribute named RESULT_NAME). TaskBase runs by reading the
// results of its inputs; the input kinds (text, angle) and the barrier are
// the parts a task is built from.
#include <zylib/exec/Job.h>

#include <map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class JobObjectInOut : public Job {
    ZYLIB_CLASS(JobObjectInOut)
public:
    static const char16_t *const RESULT_NAME;
    explicit JobObjectInOut(const String &name = String());

    void setName(const String &name) { m_displayName = name; }
    String getName() const override;

    void setPermanentInput(const String &name, JobObjectInOut *input);
    JobObjectInOut *getPermanentInput(const String &name) const;
    std::vector<String> getPermanentInputNames() const;

    // Child field 1, made on first use.
    AttrContainer *resultField();
    // The result text, empty when there is none.
    String getResultText() const;
    bool hasResult() const;

private:
    String m_displayName;
    std::map<String, SmartPtr<JobObjectInOut>> m_inputs;
};

// The job with `text` as result; a result the job has already is replaced
// by the text. Answers the job.
JobObjectInOut *setJobResultText(JobObjectInOut *job, const String &text);
// Removes the result and, when `text` is given, adds a new one holding it.
void replaceJobResult(JobObjectInOut *job, const String *text);

class TaskStringInput : public JobObjectInOut {
    ZYLIB_CLASS(TaskStringInput)
public:
    TaskStringInput() = default;
};

class TaskAngleInput : public JobObjectInOut {
    ZYLIB_CLASS(TaskAngleInput)
public:
    TaskAngleInput() = default;
    double degrees = 0;
};

class TaskBarrier : public JobObjectInOut {
    ZYLIB_CLASS(TaskBarrier)
public:
    TaskBarrier() = default;
};

class TaskBase : public JobObjectInOut {
    ZYLIB_CLASS(TaskBase)
public:
    TaskBase() = default;
    // Reads its inputs' results into its status text ("name: result; ...").
    int run() override;
};

} // namespace Zyv4m8p0i23502t0
