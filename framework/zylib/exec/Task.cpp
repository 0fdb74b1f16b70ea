/*
 * Links jobs by named inputs and keeps each job's result as an attribute in a child field.
 * setJobResultText() fills that field, and TaskBase::run() later collects the texts of its inputs
 * into its own status. Running a task neither starts its inputs nor waits for them: it reads the
 * results they have at that moment.
 */
#include <zylib/exec/Task.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(JobObjectInOut, Job, u"JobObjectInOut")
ZY_IMPLEMENT_CLASS(TaskStringInput, JobObjectInOut, u"TaskStringInput")
ZY_IMPLEMENT_CLASS(TaskAngleInput, JobObjectInOut, u"TaskAngleInput")
ZY_IMPLEMENT_CLASS(TaskBarrier, JobObjectInOut, u"TaskBarrier")
ZY_IMPLEMENT_CLASS(TaskBase, JobObjectInOut, u"TaskBase")

const char16_t *const JobObjectInOut::RESULT_NAME = u"Result";

namespace {
enum { ResultField = 1, ResultNumber = 1 };
}

JobObjectInOut::JobObjectInOut(const String &name) : Job(name), m_displayName(name) {}

String JobObjectInOut::getName() const
{
    return m_displayName;
}

void JobObjectInOut::setPermanentInput(const String &name, JobObjectInOut *input)
{
    // Replaces an earlier input of the same name and holds a reference to the new one.
    m_inputs[name] = input;
}

JobObjectInOut *JobObjectInOut::getPermanentInput(const String &name) const
{
    auto it = m_inputs.find(name);
    // Null means an unknown name or a name stored with a null input, so callers going through the
    // names must still test for it.
    return it == m_inputs.end() ? nullptr : it->second.get();
}

std::vector<String> JobObjectInOut::getPermanentInputNames() const
{
    std::vector<String> names;
    // Names come in the map's sorted order, not in the order they were set.
    for (const auto &p : m_inputs)
        names.push_back(p.first);
    return names;
}

AttrContainer *JobObjectInOut::resultField()
{
    if (!getField(ResultField)) {
        auto *field = new AttrContainer;
        field->init(3);
        setField(ResultField, field);
    }
    return getField(ResultField);
}

bool JobObjectInOut::hasResult() const
{
    // Looks without resultField(), so that asking for a result does not create the field.
    const AttrContainer *f = getField(ResultField);
    return f && f->getAttribute(String(RESULT_NAME));
}

String JobObjectInOut::getResultText() const
{
    const AttrContainer *f = getField(ResultField);
    const Attribute *a = f ? f->getAttribute(String(RESULT_NAME)) : nullptr;
    return a ? a->getValueString() : String();
}

void replaceJobResult(JobObjectInOut *job, const String *text)
{
    if (!job)
        return;
    // A new field drops the old result and any field of the result name.
    auto *field = new AttrContainer;
    field->init(3);
    job->setField(ResultField, field);
    if (text)
        field->define<CustAttr<String>>(ResultNumber, String(JobObjectInOut::RESULT_NAME))->storeValue(*text);
}

JobObjectInOut *setJobResultText(JobObjectInOut *job, const String &text)
{
    if (!job)
        return job;
    AttrContainer *field = job->resultField();
    auto *result = classCast<Attr<String>>(field->getAttribute(String(JobObjectInOut::RESULT_NAME)));
    // Also taken when the attribute exists but does not hold a String: the whole field is then
    // rebuilt.
    if (!result)
        replaceJobResult(job, &text);
    else
        result->setValue(text);
    return job;
}

int TaskBase::run()
{
    String summary;
    for (const String &name : getPermanentInputNames()) {
        JobObjectInOut *in = getPermanentInput(name);
        if (!in)
            continue;
        // Inputs a with result 1 and b with result 2 give "a: 1; b: 2"; an input without a result
        // leaves its text empty.
        if (!summary.isEmpty())
            summary += u"; ";
        summary += name + u": " + in->getResultText();
    }
    setStatusText(summary);
    return 0;
}

} // namespace Zyv4m8p0i23502t0
