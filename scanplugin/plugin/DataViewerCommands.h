#pragma once
// The plug-in shell's own commands: "ScanPlugin:About" and the 29
// "DataViewer:" commands, which switch the raw-data viewer's display, the
// scanner's motor, line-sync, reference and filter modes (through the
// viewer's document), the value bar, the sample and the log dialogs. The
// mode commands read the plug-in's viewer document; the others the active
// viewer when it is a data view.
#include "../viewer/PlugDoc.h"

#include <zylib/command/Command.h>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class CPlugView;

namespace Commands {

class ScanPluginCommand_About : public Command {
public:
    explicit ScanPluginCommand_About(Module *module);
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// What every data-viewer command shares: its value, the view and document.
class DataViewerCommand : public Command {
public:
    DataViewerCommand(const String &name, Module *module, int value) : Command(name, module), m_value(value) {}
    int value() const { return m_value; }
    // The state context's active viewer when it is a data view.
    static CPlugView *activeView(StateContext *state);
    // The plug-in's viewer document (null before the viewer was opened).
    static std::shared_ptr<CPlugDoc> document();

protected:
    // The framework's evaluation; false when it made the command unavailable.
    bool baseEvaluate(StateContext *state, int &accessibility, int &switchability);

private:
    int m_value;
};

class DataViewerCommand_ViewMode : public DataViewerCommand {
public:
    DataViewerCommand_ViewMode(const String &name, Module *module, int value);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

class DataViewerCommand_MotorMode : public DataViewerCommand {
public:
    using DataViewerCommand::DataViewerCommand;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// A choice among the document's values of one mode: selected when the mode
// has the command's value; executing sets it when it differs.
template <int (CPlugDoc::*Get)() const, void (CPlugDoc::*Set)(int)>
class DataViewerCommand_DocChoice : public DataViewerCommand {
public:
    using DataViewerCommand::DataViewerCommand;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        if (!baseEvaluate(state, accessibility, switchability))
            return;
        auto doc = document();
        accessibility = doc ? Enabled : Disabled;
        if (doc)
            switchability = ((*doc).*Get)() == value() ? RadioOn : RadioOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        auto doc = document();
        if (!doc)
            return Command::execute(state);
        if (((*doc).*Get)() != value())
            ((*doc).*Set)(value());
        return nullptr;
    }
};

using DataViewerCommand_LineSyncMode =
    DataViewerCommand_DocChoice<&CPlugDoc::getLineSyncMode, &CPlugDoc::setLineSyncMode>;
using DataViewerCommand_ReferenceMode =
    DataViewerCommand_DocChoice<&CPlugDoc::getReferenceMode, &CPlugDoc::setReferenceMode>;

class DataViewerCommand_FilterMode : public DataViewerCommand {
public:
    using DataViewerCommand::DataViewerCommand;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

class DataViewerCommand_BarDisplayMode : public DataViewerCommand {
public:
    DataViewerCommand_BarDisplayMode(const String &name, Module *module, int value);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

class DataViewerCommand_StartSample : public DataViewerCommand {
public:
    DataViewerCommand_StartSample(const String &name, Module *module, int value = 0)
        : DataViewerCommand(name, module, value)
    {
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

class DataViewerCommand_Log : public DataViewerCommand_StartSample {
public:
    using DataViewerCommand_StartSample::DataViewerCommand_StartSample;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// Builds the About command and the data-viewer commands, in table order.
std::vector<std::unique_ptr<Command>> makeDataViewerCommands(Module *module);

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
