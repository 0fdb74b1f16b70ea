#pragma once
// The commands of the correspondence view, made once at program start.
//
// "CorrespondenceView:Create" opens a view; the others act on the active
// correspondence view (the active viewer of type 3 and role 8, else the
// first such view): without one they answer 1 (disabled) and their
// executions do what the framework's Command does. They leave the mark at 0.
// Each evaluation and execution takes the model lock and gives it up before
// it calls into the view, which takes its locks itself.
#include <zylib/command/Command.h>
#include <zylib/model/Object.h>

#include <vector>

class CAppCorrespondenceView;

namespace Commands {

// "CorrespondenceView:Create": opens a correspondence view on the selected
// registration folder. Enabled as "View3d:Create" is, and then only for a
// registration folder (0 for anything else). The view is always opened
// from the user-interface queue, also when the command runs there.
class CreateCommand_CorrespondenceView : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// "CorrespondenceView:Update": the near-target search for the selection.
// 0 while a single registration folder that is no cluster is selected, else
// 2. The search set: the whole selection when the first selected object S
// lies directly in the view's folder (or has no parent); the child of the
// folder that holds S when S lies deeper; nothing (all shown systems that
// are not excluded) when S is the folder or lies outside it. Beeps (plain)
// afterwards and answers S.
class CorrespondenceView_Update : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
    // The search set for `state`'s selection in `folder` (model lock held).
    static std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>>
    searchSet(const Zyv4m8p0i23502t0::StateContext &state, const Zyv4m8p0i23502t0::Object *folder);
};

// "CorrespondenceView:ExcludeAll": enabled while a system of the folder lies
// in it. Includes all, excludes every system but the first fixed one
// (placement type 1), then brings back and selects the first excluded one.
class CorrespondenceView_ExcludeAll : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// The shared enabling of IncludeNext and IncludeAll: 2 while a system is
// excluded, else 1.
class CorrespondenceView_IncludeCommand : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
};

// "CorrespondenceView:IncludeNext": shows and selects the first excluded
// system; the one included before goes out again when it is still selected
// and did not move.
class CorrespondenceView_IncludeNext : public CorrespondenceView_IncludeCommand {
public:
    using CorrespondenceView_IncludeCommand::CorrespondenceView_IncludeCommand;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// "CorrespondenceView:IncludeAll": shows every excluded system.
class CorrespondenceView_IncludeAll : public CorrespondenceView_IncludeCommand {
public:
    using CorrespondenceView_IncludeCommand::CorrespondenceView_IncludeCommand;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// "CorrespondenceView:Group": enabled for two or more selected objects that
// carry their own placement and lie directly in the view's folder. Runs on
// the user-interface thread (from another thread it queues itself there and
// answers null): the selection moves into a new cluster, the folder's
// correspondences are confirmed (key 149), the folder's children lose their
// selected state in the trees, the cluster is selected (key 33) and the view
// shows it as one system. Answers the folder.
class CorrespondenceView_Group : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// "CorrespondenceView:UnGroup": enabled for one selected scan folder lying
// directly in the view's folder. Its children move up into the folder
// (keeping their places), its correspondences join the folder's, and the
// emptied cluster leaves the tree.
class CorrespondenceView_UnGroup : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// "CorrespondenceView:PlaceScans": enabled for a cluster, or for a top
// folder with at least two systems. Marks the first selected object (key
// 34), places the folder's systems, then beeps: plainly when the folder has
// a scan manager, a warning when it has none.
class CorrespondenceView_PlaceScans : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

// The view the commands act on, or null.
Zyv4m8p0i23502t0::SmartPtr<CAppCorrespondenceView> activeCorrespondenceView();

} // namespace Commands
