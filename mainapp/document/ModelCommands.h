#pragma once
// The workspace's import and export commands (ModelCommands.cpp): created
// once at load time with the program's module.
#include <zylib/command/Command.h>
#include <zylib/model/Object.h>
#include <zylib/storage/ScanDataInterf.h>

namespace Commands {

class ModelCommand : public Zy::Command
{
public:
    // The input description gets the kinds 46, 44 and 48.
    ModelCommand(const Zy::String &name, Zy::Module *module);
    // The scan data of the model's active scan, null without one.
    static Zy::ScanDataInterf *getScanData(Zy::StateContext *state);
};

class ModelCommand_Import : public ModelCommand
{
public:
    using ModelCommand::ModelCommand;
    // 0 without a workspace, 1 without a model, 2 otherwise.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // The import prompt's filters, "name\npattern" pairs joined by "\n":
    // "All supported files" first, every kind, "All files (*)" last.
    static Zy::String filter();
};

class ModelCommand_Export : public ModelCommand_Import
{
public:
    using ModelCommand_Import::ModelCommand_Import;
    // As the import, then 1 unless the active scan's points are loaded and
    // available to this thread.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

protected:
    // The scan exported: the model's active scan with scan data (null:
    // none). Model lock held.
    virtual Zy::Object *exportedScan(Zy::StateContext *state) const;
};

// "PtSetObject:ExportScan" ("Export Scan Points" of a scan's menu and of a
// point reference's): the export of the menu's scan, or of the scan of the
// menu's point reference; "PtSetFolder:ExportScans" (a scan folder's
// "Export Scan Points"): of every scan below the menu's folder. The export
// loads a scan that is not loaded.
class ModelCommand_ExportScan : public ModelCommand_Export
{
public:
    ModelCommand_ExportScan(const Zy::String &name, Zy::Module *module, bool folders)
        : ModelCommand_Export(name, module), m_folders(folders)
    {
    }
    // As the import, then 1 without a scan (or a folder with one) to
    // export, or for a loaded scan whose points are not available to this
    // thread.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;

protected:
    Zy::Object *exportedScan(Zy::StateContext *state) const override;

private:
    bool m_folders;
};

// Direct Export: the stored target at once, else "Model:Export".
class ModelCommand_Export2 : public ModelCommand_Export
{
public:
    using ModelCommand_Export::ModelCommand_Export;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

} // namespace Commands
